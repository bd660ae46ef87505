#pragma once
// Buffered reader of the program's binary and text files.
//
// Binary files begin with a tagged header: four tag characters and one version
// byte. Items are little-endian without padding: 32-bit integers, 64-bit
// values, 3-vectors (24 bytes), 3x3 matrices (nine doubles, row by row) and
// length-prefixed strings (unsigned 32-bit byte count, then the bytes).
//
// Text is read as whitespace-separated tokens (bytes 9-13 and 32 separate) or
// as lines; CR, LF, CR LF and LF CR each end one line. Tokens and lines that
// straddle a buffer refill come back whole.
//
// Only regular files are read: a folder, a named pipe or a device does not
// open (the last two with ERROR "Can not read <path>: not a regular file"),
// so the size of the file is known and every count can be checked against
// the bytes left. A
// reader whose file did not open behaves as an empty file. One thread at a
// time per reader.

#include "core/BPath.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class QByteArray;
class QString;
namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
}

class BufferedFileReader {
 public:
  static constexpr size_t defaultBufferSize = size_t(1) << 20;

  BufferedFileReader(const char* fileName, size_t bufferSize = defaultBufferSize);
  BufferedFileReader(const std::string& fileName, size_t bufferSize = defaultBufferSize);
  BufferedFileReader(const BPath& path, size_t bufferSize = defaultBufferSize);
  ~BufferedFileReader();
  BufferedFileReader(const BufferedFileReader&) = delete;
  BufferedFileReader& operator=(const BufferedFileReader&) = delete;

  // Opens the file (closing one still open) and fills the buffer once. True
  // when the file opened (regular files only).
  bool open(const std::string& fileName, size_t bufferSize = defaultBufferSize);
  bool isOpen() const { return file_ != nullptr; }
  void close();

  // True when every byte of the file has been delivered (also when not open).
  bool eof() const;
  // Bytes not yet delivered; check counts read from the file against it
  // before allocating.
  uint64_t bytesLeft() const;

  // Copies up to n bytes; returns how many (fewer at the end of the file).
  size_t read(void* destination, size_t n);

  // The version byte (0-255) when the next five bytes are `tag` (four
  // characters) and a version; -1 otherwise.
  int readHeader(const char* tag);

  // Structured items; true when every byte of the item was read. A length
  // prefix beyond the bytes left fails before anything is allocated.
  bool readString(std::string& text);
  bool readByteArray(QByteArray& bytes);
  bool readQString(QString& text);  // UTF-8 byte array
  bool readPath(BPath& path);       // UTF-8 byte array; '\' read as '/'
  bool readVec3d(Eigen::Matrix<double, 3, 1, 0, 3, 1>& v);
  bool readMatrix3x3(Eigen::Matrix<double, 3, 3, 0, 3, 3>& m);
  bool readInt2(int32_t& first, int32_t& second);

  // Text tokens, always in pairs: nextToken() returns the next whitespace-
  // delimited token ("" at the end of the file), valid until endToken(),
  // which also skips the whitespace after it.
  const char* nextToken();
  void endToken();

  // One token as a number (0 for a missing or non-numeric token). A size_t
  // token with a minus sign wraps ("-1" is the largest size_t). The decimal
  // point is '.' whatever the process locale.
  BufferedFileReader& operator>>(int& value);
  BufferedFileReader& operator>>(size_t& value);
  BufferedFileReader& operator>>(double& value);
  BufferedFileReader& operator>>(float& value);

  // The next line without its line end; false (and `line` empty) at the end
  // of the file. A last line without a line end is returned too.
  bool readLine(std::string& line);

 private:
  void fill();
  // After delivering bytes: a full buffer that is used up is refilled at once.
  void refillIfUsedUp();
  void skipWhitespace();
  bool readLength(uint32_t& length);

  std::FILE* file_ = nullptr;
  std::string fileName_;
  std::vector<char> buffer_;  // bufferSize_ + 1: room for a token terminator
  size_t bufferSize_ = 0;
  size_t position_ = 0;
  size_t held_ = 0;
  uint64_t fileSize_ = 0;   // 0 when unknown (a size the system does not report, as in /proc)
  uint64_t filled_ = 0;     // bytes taken from the file so far
  std::string carry_;
  bool carrying_ = false;
  char saved_ = 0;
};
