/*
 * Reads a file through a fixed-size buffer, serving raw little-endian binary fields as well as
 * whitespace-separated text tokens and lines. open() checks the file, records its size when it is
 * regular and makes the first fill. Every consuming call advances position_ within held_ and calls
 * refillIfUsedUp(), so a short fill marks the end. Length prefixes are checked against bytesLeft()
 * before memory grows, and each nextToken() must be closed by endToken() before the next read.
 */
#include "core/BufferedFileReader.h"

#include "core/FileUtils.h"
#include "core/LeadingNumber.h"
#include "core/Log.h"
#include "core/StringConversions.h"

#include <Eigen/Core>
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// Binary fields are copied byte for byte into host integers and doubles, so the host must share
// the files' byte order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the file formats are little-endian");

namespace {

// Space plus tab, line feed, vertical tab, form feed and carriage return (codes 9 to 13).
bool isWhitespace(char c) { return c == ' ' || (c >= 9 && c <= 13); }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// Grows `target` only as bytes actually arrive, so that even a length prefix
// of a file that is not a regular file (unknown size) cannot force a large
// allocation.
template <class Bytes>
bool readSizedInto(BufferedFileReader& reader, Bytes& target, uint32_t length) {
  // Chunks of 64 KiB: a 150000-byte length grows the target to 65536, then 131072, then 150000
  // bytes.
  constexpr size_t chunk = size_t(1) << 16;
  target.resize(0);
  size_t done = 0;
  while (done < length) {
    const size_t part = std::min(chunk, size_t(length) - done);
    target.resize(int64_t(done + part));
    const size_t got = reader.read(target.data() + done, part);
    done += got;
    // A short read keeps only the bytes that arrived and reports failure.
    if (got < part) {
      target.resize(int64_t(done));
      return false;
    }
  }
  return true;
}

}  // namespace

BufferedFileReader::BufferedFileReader(const char* fileName, size_t bufferSize) {
  open(fileName ? fileName : "", bufferSize);
}
BufferedFileReader::BufferedFileReader(const std::string& fileName, size_t bufferSize) {
  open(fileName, bufferSize);
}
BufferedFileReader::BufferedFileReader(const BPath& path, size_t bufferSize) {
  open(pathToString(path), bufferSize);
}

BufferedFileReader::~BufferedFileReader() { close(); }

bool BufferedFileReader::open(const std::string& fileName, size_t bufferSize) {
  close();
  fileName_ = fileName;
  position_ = held_ = 0;
  filled_ = fileSize_ = 0;
  carry_.clear();
  carrying_ = false;
  // A requested size of zero is raised to one byte.
  bufferSize_ = std::max<size_t>(bufferSize, 1);
  file_ = openRegularFileForReading(fileName);  // a pipe or device is refused
  if (!file_) return false;
  struct stat info {};
  // fileSize_ stays 0 when fstat fails or the file is not regular, which bytesLeft() treats as an
  // unknown size.
  if (fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode)) fileSize_ = uint64_t(info.st_size);
  // One spare byte past bufferSize_ lets nextToken() write its terminator after a token that ends
  // at the last byte read.
  buffer_.assign(bufferSize_ + 1, '\0');
  fill();
  return true;
}

void BufferedFileReader::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  position_ = held_ = 0;
  carry_.clear();
  carrying_ = false;
  // Swapping releases the memory; an empty buffer_ is what nextToken() takes as a closed reader.
  std::vector<char>().swap(buffer_);
}

void BufferedFileReader::fill() {
  held_ = std::fread(buffer_.data(), 1, bufferSize_, file_);
  filled_ += held_;
  position_ = 0;
}

void BufferedFileReader::refillIfUsedUp() {
  // A full buffer means the end of the file was not seen yet; a shorter one
  // holds the end, and no further fill is made.
  if (position_ == held_ && held_ == bufferSize_ && file_) fill();
}

bool BufferedFileReader::eof() const { return position_ >= held_; }

uint64_t BufferedFileReader::bytesLeft() const {
  if (!file_) return 0;
  const uint64_t inBuffer = held_ - position_;
  // Without a known size, a full buffer may have more behind it, so the bound is unlimited.
  if (fileSize_ == 0) return held_ == bufferSize_ ? UINT64_MAX : inBuffer;
  // Example: a 100-byte file, a 64-byte buffer and 10 bytes consumed leave 54 buffered plus 36
  // unread, 90.
  return inBuffer + (fileSize_ > filled_ ? fileSize_ - filled_ : 0);
}

size_t BufferedFileReader::read(void* destination, size_t n) {
  char* out = static_cast<char*>(destination);
  size_t done = 0;
  // Copies across refills until n bytes or the end; the return value is the count actually copied.
  while (done < n && position_ < held_) {
    const size_t part = std::min(n - done, held_ - position_);
    std::memcpy(out + done, buffer_.data() + position_, part);
    position_ += part;
    done += part;
    refillIfUsedUp();
  }
  return done;
}

int BufferedFileReader::readHeader(const char* tag) {
  unsigned char header[5];
  // Reads a four-byte tag and a one-byte version, returning the version (0 to 255) or -1; the five
  // bytes are consumed even on a mismatch.
  if (read(header, 5) != 5 || !tag || std::strlen(tag) != 4) return -1;
  if (std::memcmp(header, tag, 4) != 0) return -1;
  return header[4];
}

bool BufferedFileReader::readLength(uint32_t& length) {
  if (read(&length, 4) != 4) return false;
  // Refuses a length prefix larger than what the file can still hold before anything is allocated
  // for it.
  if (length > bytesLeft()) {
    LOG_ERROR("Length " << length << " exceeds the " << bytesLeft() << " bytes left in \"" << fileName_
                        << "\"");
    return false;
  }
  return true;
}

bool BufferedFileReader::readString(std::string& text) {
  uint32_t length = 0;
  if (!readLength(length)) return false;
  return readSizedInto(*this, text, length);
}

bool BufferedFileReader::readByteArray(QByteArray& bytes) {
  uint32_t length = 0;
  if (!readLength(length)) return false;
  return readSizedInto(*this, bytes, length);
}

bool BufferedFileReader::readQString(QString& text) {
  QByteArray bytes;
  const bool ok = readByteArray(bytes);
  // The text is set from whatever bytes arrived, also when the read failed.
  text = QString::fromUtf8(bytes);
  return ok;
}

bool BufferedFileReader::readPath(BPath& path) {
  QString text;
  const bool ok = readQString(text);
  // Paths stored on Windows use backslashes; here they are separators.
  text.replace(QLatin1Char('\\'), QLatin1Char('/'));
  path = qStringToPath(text);
  return ok;
}

bool BufferedFileReader::readVec3d(Eigen::Vector3d& v) {
  double xyz[3];
  if (read(xyz, sizeof xyz) != sizeof xyz) return false;
  v = Eigen::Vector3d(xyz[0], xyz[1], xyz[2]);
  return true;
}

bool BufferedFileReader::readMatrix3x3(Eigen::Matrix3d& m) {
  // The file holds the elements row by row, Eigen column by column.
  Eigen::Matrix<double, 3, 3, Eigen::RowMajor> rows;
  if (read(rows.data(), 72) != 72) return false;
  m = rows;
  return true;
}

bool BufferedFileReader::readInt2(int32_t& first, int32_t& second) {
  int32_t pair[2];
  if (read(pair, 8) != 8) return false;
  first = pair[0];
  second = pair[1];
  return true;
}

void BufferedFileReader::skipWhitespace() {
  while (position_ < held_ && isWhitespace(buffer_[position_])) {
    ++position_;
    refillIfUsedUp();
  }
}

const char* BufferedFileReader::nextToken() {
  if (buffer_.empty()) return "";
  // A token is returned in place or, when it crosses a refill, from carry_; the pointer stays
  // valid only until endToken().
  carrying_ = false;
  carry_.clear();
  skipWhitespace();
  size_t start = position_;
  while (true) {
    while (position_ < held_ && !isWhitespace(buffer_[position_])) ++position_;
    if (position_ == held_ && held_ == bufferSize_ && file_) {
      // The token runs on past this full buffer.
      carry_.append(buffer_.data() + start, position_ - start);
      carrying_ = true;
      fill();
      // After a refill the token continues at the start of the new buffer and may span several
      // fills.
      start = 0;
      continue;
    }
    break;
  }
  if (carrying_) {
    carry_.append(buffer_.data() + start, position_ - start);
    return carry_.c_str();
  }
  // In place: terminate inside the buffer (the spare byte at the very end when
  // the token ends with the file).
  saved_ = buffer_[position_];
  buffer_[position_] = '\0';
  return buffer_.data() + start;
}

// Undoes nextToken(): restores the byte replaced by the terminator, or drops the carried copy,
// then moves to the next token.
void BufferedFileReader::endToken() {
  if (carrying_) {
    carry_.clear();
    carrying_ = false;
  } else if (!buffer_.empty()) {
    buffer_[position_] = saved_;
  }
  skipWhitespace();
}

BufferedFileReader& BufferedFileReader::operator>>(int& value) {
  value = static_cast<int>(std::strtol(nextToken(), nullptr, 10));
  endToken();
  return *this;
}

BufferedFileReader& BufferedFileReader::operator>>(size_t& value) {
  // strtoull wraps a negative value, so "-1" is the largest size_t, and keeps
  // all 64 bits of large counts.
  value = size_t(std::strtoull(nextToken(), nullptr, 10));
  endToken();
  return *this;
}

BufferedFileReader& BufferedFileReader::operator>>(double& value) {
  value = leadingDouble(nextToken());
  endToken();
  return *this;
}

BufferedFileReader& BufferedFileReader::operator>>(float& value) {
  value = static_cast<float>(leadingDouble(nextToken()));
  endToken();
  return *this;
}

bool BufferedFileReader::readLine(std::string& line) {
  line.clear();
  // A last line without a terminator is still returned; false comes only when nothing is left.
  if (eof()) return false;
  size_t start = position_;
  while (true) {
    while (position_ < held_ && !isLineEnd(buffer_[position_])) ++position_;
    if (position_ == held_ && held_ == bufferSize_ && file_) {
      line.append(buffer_.data() + start, position_ - start);
      fill();
      start = 0;
      continue;
    }
    break;
  }
  line.append(buffer_.data() + start, position_ - start);
  if (position_ < held_) {
    const char end = buffer_[position_++];
    refillIfUsedUp();
    // A line end followed by the other kind counts as one, so "\r\n" and "\n\r" end one line while
    // "\r\r" ends two.
    if (position_ < held_ && isLineEnd(buffer_[position_]) && buffer_[position_] != end) {
      ++position_;
      refillIfUsedUp();
    }
  }
  return true;
}
