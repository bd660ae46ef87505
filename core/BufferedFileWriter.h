#pragma once
// Buffered writer of the program's binary and text files, the counterpart of
// BufferedFileReader (same item layouts).
//
// The bytes go to a temporary file beside the target; close() (or the
// destructor) syncs it to the disk and renames it over the target only when
// every write succeeded, so a failed write (a full disk) never replaces a
// good file with a half-written one (see ReplacingFile).
//
// A failed write is told once, when the file is closed, on one line with
// the file and the system's reason:
//   ERROR "Error: Flushed only <n> of <m> bytes to "<file>" (<reason>); the
//          file was left unchanged"
// (or "Writing "<file>" failed (<reason>); the file was left unchanged" when
// the failure shows only at the final flush, sync or rename).
//
// Text mode (any open mode without std::ios_base::binary) puts a carriage
// return before every line feed written through the text operators (<<); raw
// writes (write, writeInt, write8, write24 and the structured items) are never
// altered. One thread at a time per writer.

#include "core/BPath.h"
#include "core/ReplacingFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ios>
#include <sstream>
#include <string>
#include <vector>

class QByteArray;
class QString;
namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
}

class BufferedFileWriter {
 public:
  static constexpr size_t defaultBufferSize = size_t(1) << 20;

  BufferedFileWriter(const char* fileName, std::ios_base::openmode mode = std::ios_base::out,
                     size_t bufferSize = defaultBufferSize);
  BufferedFileWriter(const std::string& fileName, std::ios_base::openmode mode = std::ios_base::out,
                     size_t bufferSize = defaultBufferSize);
  BufferedFileWriter(const BPath& path, std::ios_base::openmode mode = std::ios_base::out,
                     size_t bufferSize = defaultBufferSize);
  // Commits a file still open, as close() does.
  ~BufferedFileWriter();
  BufferedFileWriter(const BufferedFileWriter&) = delete;
  BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;

  // Starts a new file (committing one still open). True when it could be
  // created; otherwise the error flag is set.
  bool open(const std::string& fileName, std::ios_base::openmode mode = std::ios_base::out,
            size_t bufferSize = defaultBufferSize);
  // Set when the file could not be created or a write failed.
  bool hasError() const { return error_; }
  // The name the failure messages give the open file from now on (it is
  // still written and put in place under the name it was opened with): for
  // a writer whose own caller puts the file in place under `name`.
  void nameInMessages(const std::string& name) { fileName_ = name; }
  // Flushes and, when nothing failed, puts the file in place under its name.
  // True on success; false on any failure (the target is then left as it was)
  // or when no file is open.
  bool close();
  void flush();

  // Raw bytes.
  void write(const void* data, size_t n);
  void writeInt(int32_t value) { write(&value, 4); }
  template <class T>
  void write8(const T& value) {
    static_assert(sizeof(T) == 8, "write8 takes an 8-byte value");
    write(&value, 8);
  }
  template <class T>
  void write24(const T& xyz) {
    static_assert(sizeof(T) == 24, "write24 takes a 3-vector of doubles");
    write(&xyz, 24);
  }

  // Structured items. The header's version is the low byte of `version`.
  void writeHeader(const char* tag, int version);
  void writeString(const std::string& text);
  void writeByteArray(const QByteArray& bytes);
  void writeQString(const QString& text);  // its UTF-8 bytes as a byte array
  void writePath(const BPath& path);       // as writeQString
  void writeVec3d(const Eigen::Matrix<double, 3, 1, 0, 3, 1>& v);
  void writeMatrix3x3(const Eigen::Matrix<double, 3, 3, 0, 3, 3>& m);
  void writeInt2(int32_t first, int32_t second);

  // Text. Numbers are formatted by numberStream(), whose precision and flags
  // persist (coordinate writers set precision 18).
  BufferedFileWriter& operator<<(const char* text);
  BufferedFileWriter& operator<<(const std::string& text);
  BufferedFileWriter& operator<<(size_t value) { return number(value); }
  BufferedFileWriter& operator<<(unsigned int value) { return number(value); }
  BufferedFileWriter& operator<<(int value) { return number(value); }
  BufferedFileWriter& operator<<(float value) { return number(value); }
  BufferedFileWriter& operator<<(double value) { return number(value); }
  std::ostringstream& numberStream() { return numberStream_; }

 private:
  template <class T>
  BufferedFileWriter& number(T value) {
    numberStream_ << value;
    *this << numberStream_.str();
    numberStream_.str(std::string());
    return *this;
  }
  void putText(const char* text, size_t n);

  ReplacingFile file_;
  std::string fileName_;
  std::vector<char> buffer_;
  size_t pending_ = 0;
  bool textMode_ = true;
  bool error_ = false;
  // The first failed write: its errno and how much of its bytes went out.
  int writeError_ = 0;
  size_t flushedOnly_ = 0;
  size_t flushPending_ = 0;
  std::ostringstream numberStream_;
};
