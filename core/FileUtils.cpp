#include "core/FileUtils.h"

#include "core/BufferedFileReader.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <new>

namespace {

// Closes a C stream when the reader leaves, on every path.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// True when a file of this kind is not to be read. A folder cannot be opened
// as a file, which is no news (it fails as a missing file does); a pipe or a
// device would block or never end, which is worth the ERROR line.
bool refusedKind(mode_t mode, const BPath& path) {
  if (S_ISREG(mode)) return false;
  if (!S_ISDIR(mode)) LOG_ERROR("Can not read " << quotedPathForLog(path) << ": not a regular file");
  return true;
}

// Opens `fileName` for reading and finds its size. Files whose size does not
// fit the address space are refused: they cannot be read whole.
FileHandle openForWholeRead(const std::string& fileName, std::size_t& size) {
  FileHandle file(openRegularFileForReading(fileName));
  if (!file) return nullptr;
  struct stat status {};
  if (fstat(fileno(file.get()), &status) != 0 || status.st_size < 0) return nullptr;
  const auto bytes = static_cast<std::uint64_t>(status.st_size);
  if (bytes >= static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) return nullptr;
  size = static_cast<std::size_t>(bytes);
  return file;
}

// Reads up to `size` bytes; a shorter file is reported on standard error
// (which the program logs at WARN) and yields what was there.
std::size_t readWhole(std::FILE* file, char* data, std::size_t size, const std::string& fileName) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t n = std::fread(data + done, 1, size - done, file);
    if (n == 0) break;
    done += n;
  }
  if (done < size) std::cerr << "Warning: File shorter than expected: " << fileName << std::endl;
  return done;
}

}  // namespace

std::FILE* openRegularFileForReading(const std::string& fileName) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer; the type is
  // known only once the file is open.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status {};
  if (fstat(fd, &status) != 0 || refusedKind(status.st_mode, BPath(fileName))) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "rb");
  if (!file) ::close(fd);
  return file;
}

void logNotEnoughMemoryToRead(const BPath& path) {
  LOG_ERROR("Not enough memory to read " << quotedPathForLog(path));
}

bool refuseNonRegularFile(const BPath& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && refusedKind(status.st_mode, path);
}

bool writeFileBytes(const std::string& fileName, const ByteBuffer& bytes) {
  ReplacingFile file;
  if (!file.open(fileName)) return false;
  // A short write leaves the stream's error flag and errno: commit reports
  // both (to a watching command as well).
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file.stream());
  return file.commit();
}

bool writeTextFileLogged(const BPath& file, const std::string& text) {
  const FileWriteFailureWatch watch;
  if (writeFileBytes(file.string(), ByteBuffer(text.begin(), text.end()))) return true;
  LOG_ERROR("Can not write " << quotedPathForLog(file) << writeFailureReason(watch, file));
  return false;
}

std::unique_ptr<char[]> readFileToBuffer(const std::string& fileName, std::size_t* length) {
  std::size_t size = 0;
  FileHandle file = openForWholeRead(fileName, size);
  if (!file) return nullptr;
  std::unique_ptr<char[]> data(new (std::nothrow) char[size + 1]);
  if (!data) {
    logNotEnoughMemoryToRead(BPath(fileName));
    return nullptr;
  }
  const std::size_t count = readWhole(file.get(), data.get(), size, fileName);
  data[count] = 0;
  if (length) *length = count;
  return data;
}

bool readFileBytes(const std::string& fileName, ByteBuffer& bytes) {
  std::size_t size = 0;
  FileHandle file = openForWholeRead(fileName, size);
  if (!file) return false;
  ByteBuffer data;
  try {
    data.resize(size);
  } catch (const std::bad_alloc&) {
    logNotEnoughMemoryToRead(BPath(fileName));
    return false;
  }
  data.resize(readWhole(file.get(), reinterpret_cast<char*>(data.data()), size, fileName));
  bytes = std::move(data);
  return true;
}

bool copyFile(const BPath& source, const BPath& destination) {
  FileHandle in(openRegularFileForReading(source.string()));
  if (!in) return false;
  // The copy goes to a temporary file that replaces the destination only
  // when complete, so a failed copy leaves no partial target.
  ReplacingFile out;
  if (!out.open(destination.string())) return false;
  constexpr std::size_t kBlockBytes = 262144;
  std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockBytes]);
  if (!block) return false;
  for (;;) {
    const std::size_t n = std::fread(block.get(), 1, kBlockBytes, in.get());
    if (n > 0 && std::fwrite(block.get(), 1, n, out.stream()) != n) return false;
    if (n < kBlockBytes) {
      // End of file, or a read error: only the first is a finished copy.
      if (std::ferror(in.get()) || !std::feof(in.get())) return false;
      return out.commit();
    }
  }
}

bool readLines(const BPath& path, std::vector<std::string>& lines, bool skipEmpty) {
  BufferedFileReader reader(path);
  if (!reader.isOpen()) return false;
  std::vector<std::string> fileLines;
  try {
    std::string line;
    while (reader.readLine(line)) {
      if (!skipEmpty || !line.empty()) fileLines.push_back(std::move(line));
    }
    lines.reserve(lines.size() + fileLines.size());  // the moves below cannot fail
    lines.insert(lines.end(), std::make_move_iterator(fileLines.begin()), std::make_move_iterator(fileLines.end()));
  } catch (const std::bad_alloc&) {
    logNotEnoughMemoryToRead(path);
    return false;
  }
  return true;
}

bool createEmptyFile(const BPath& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    noteFileWriteFailure(path.string(), errno);
    return false;
  }
  ::close(fd);
  return true;
}

bool pathExists(const BPath& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

bool entryExists(const BPath& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

bool isExistingFolder(const BPath& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

bool ensureDirectoryExists(const BPath& path) {
  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  if (error) return false;
  if (exists) return true;
  std::filesystem::create_directories(path, error);
  return !error;
}

bool ensureDirectoryExists(const BPath& path, std::string& why) {
  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  if (!error && exists) return true;
  if (!error) std::filesystem::create_directories(path, error);
  if (error) why = error.message();
  return !error;
}
