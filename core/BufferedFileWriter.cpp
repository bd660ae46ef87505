/*
 * Collects every write in one buffer and passes it to a ReplacingFile in whole-buffer pieces:
 * write, putText and the structured items copy bytes in, and whenever the buffer is full they call
 * flush. The first failed fwrite sets error_ and records its errno and byte counts. Later flushes
 * drop their bytes, and close() then discards the file and logs one line instead of committing.
 * open() resets all of this state, so one writer can produce several files in turn.
 */
#include "core/BufferedFileWriter.h"

#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/StringConversions.h"

#include <Eigen/Core>
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <locale>

// Integers and doubles are copied from memory as they are, which gives the little-endian layout
// only on a little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the file formats are little-endian");

BufferedFileWriter::BufferedFileWriter(const char* fileName, std::ios_base::openmode mode, size_t bufferSize) {
  open(fileName ? fileName : "", mode, bufferSize);
}
BufferedFileWriter::BufferedFileWriter(const std::string& fileName, std::ios_base::openmode mode,
                                       size_t bufferSize) {
  open(fileName, mode, bufferSize);
}
BufferedFileWriter::BufferedFileWriter(const BPath& path, std::ios_base::openmode mode, size_t bufferSize) {
  open(pathToString(path), mode, bufferSize);
}

BufferedFileWriter::~BufferedFileWriter() {
  if (file_.isOpen()) close();
}

bool BufferedFileWriter::open(const std::string& fileName, std::ios_base::openmode mode, size_t bufferSize) {
  if (file_.isOpen()) close();
  numberStream_.imbue(std::locale::classic());  // '.' as the decimal point in any process locale
  error_ = false;
  // Any mode without the binary bit, the default std::ios_base::out included, makes putText put a
  // CR before each LF.
  textMode_ = !(mode & std::ios_base::binary);
  fileName_ = fileName;
  pending_ = 0;
  writeError_ = 0;
  flushedOnly_ = flushPending_ = 0;
  if (!file_.open(fileName)) {
    LOG_ERROR("Can not create \"" << fileName << "\": " << std::strerror(errno));
    error_ = true;
    // write and putText return before touching the buffer while the file is not open, so its
    // memory can be released here.
    std::vector<char>().swap(buffer_);
    return false;
  }
  // At least one byte: with a size of 0, part in write would stay 0 and its loop would never end.
  buffer_.resize(std::max<size_t>(bufferSize, 1));
  return true;
}

void BufferedFileWriter::flush() {
  if (!file_.isOpen() || pending_ == 0) return;
  // After a failed write the file is discarded anyway: the rest is dropped
  // instead of failing once per buffer.
  if (error_) {
    pending_ = 0;
    return;
  }
  const size_t written = std::fwrite(buffer_.data(), 1, pending_, file_.stream());
  if (written < pending_) {
    // The reason is the failed write's (a full disk): later calls may change
    // errno. It is told with the file when the file is closed.
    writeError_ = errno;
    noteFileWriteFailure(fileName_, writeError_);
    // Only the first failure is recorded, because once error_ is set flush returns before reaching
    // here. For example, a flush of 1048576 bytes of which 4096 went out logs "Flushed only 4096
    // of 1048576 bytes".
    flushedOnly_ = written;
    flushPending_ = pending_;
    error_ = true;
  }
  pending_ = 0;
}

bool BufferedFileWriter::close() {
  if (!file_.isOpen()) return false;
  flush();
  // The buffer is freed before committing, and a later open() allocates a new one.
  std::vector<char>().swap(buffer_);
  if (error_) {
    file_.discard();
    // One line: what was written, the file and the system's reason.
    LOG_ERROR("Error: Flushed only " << flushedOnly_ << " of " << flushPending_ << " bytes to \"" << fileName_
                                     << "\" (" << (writeError_ != 0 ? std::strerror(writeError_) : "reason unknown")
                                     << "); the file was left unchanged");
    return false;
  }
  if (!file_.commit()) {
    // The last bytes, the sync to the disk or the rename failed (a full disk
    // often shows only here).
    LOG_ERROR("Writing \"" << fileName_ << "\" failed (" << std::strerror(errno)
                            << "); the file was left unchanged");
    error_ = true;
    return false;
  }
  return true;
}

void BufferedFileWriter::write(const void* data, size_t n) {
  if (!file_.isOpen()) return;
  const char* in = static_cast<const char*>(data);
  while (n > 0) {
    // Example: a 1048576-byte buffer holding 1048000 bytes and a write of 1000 bytes copies 576,
    // flushes, then copies the other 424 into the emptied buffer.
    const size_t part = std::min(n, buffer_.size() - pending_);
    std::memcpy(buffer_.data() + pending_, in, part);
    pending_ += part;
    in += part;
    n -= part;
    if (pending_ == buffer_.size()) flush();
  }
}

void BufferedFileWriter::putText(const char* text, size_t n) {
  if (!file_.isOpen()) return;
  for (size_t i = 0; i < n; ++i) {
    if (textMode_ && text[i] == '\n') {
      // The CR takes its own slot and may trigger a flush by itself, so a CR LF pair can be split
      // across two fwrite calls without changing the bytes of the file.
      buffer_[pending_++] = '\r';
      if (pending_ == buffer_.size()) flush();
    }
    buffer_[pending_++] = text[i];
    if (pending_ == buffer_.size()) flush();
  }
}

void BufferedFileWriter::writeHeader(const char* tag, int version) {
  // Tag characters beyond the tag's length stay zero: tag "AB" with version 258 gives the bytes A,
  // B, 0, 0, 2.
  char header[5] = {0, 0, 0, 0, char(version & 0xff)};
  if (tag) std::memcpy(header, tag, std::min<size_t>(std::strlen(tag), 4));
  write(header, 5);
}

void BufferedFileWriter::writeString(const std::string& text) {
  // A four-byte length, then exactly that many bytes, as readString expects.
  const uint32_t length = uint32_t(text.size());
  write(&length, 4);
  write(text.data(), length);
}

void BufferedFileWriter::writeByteArray(const QByteArray& bytes) {
  const uint32_t length = uint32_t(bytes.size());
  write(&length, 4);
  write(bytes.constData(), length);
}

void BufferedFileWriter::writeQString(const QString& text) { writeByteArray(text.toUtf8()); }

void BufferedFileWriter::writePath(const BPath& path) { writeQString(pathToQString(path)); }

void BufferedFileWriter::writeVec3d(const Eigen::Vector3d& v) {
  // Copied into a plain array so that the 24 bytes are x, y, z in that order, whatever the layout
  // of the Eigen object.
  const double xyz[3] = {v.x(), v.y(), v.z()};
  write(xyz, sizeof xyz);
}

void BufferedFileWriter::writeMatrix3x3(const Eigen::Matrix3d& m) {
  // Row by row in the file; Eigen stores column by column.
  const Eigen::Matrix<double, 3, 3, Eigen::RowMajor> rows = m;
  // 72 bytes are nine doubles of the row-major copy, so m(0,1) follows m(0,0) in the file.
  write(rows.data(), 72);
}

void BufferedFileWriter::writeInt2(int32_t first, int32_t second) {
  const int32_t pair[2] = {first, second};
  write(pair, 8);
}

BufferedFileWriter& BufferedFileWriter::operator<<(const char* text) {
  // A null pointer writes nothing.
  if (text) putText(text, std::strlen(text));
  return *this;
}

BufferedFileWriter& BufferedFileWriter::operator<<(const std::string& text) {
  putText(text.data(), text.size());
  return *this;
}
