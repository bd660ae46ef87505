#include "core/FileUtils.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <new>

namespace {

QString toQtFileName(const std::string& fileName) { return QFile::decodeName(QByteArray::fromStdString(fileName)); }

// Closes a C stream when the reader leaves, on every path.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens `fileName` for reading and finds its size. Folders and files whose
// size does not fit the address space are refused: they cannot be read whole.
FileHandle openForWholeRead(const std::string& fileName, std::size_t& size) {
  FileHandle file(std::fopen(fileName.c_str(), "rb"));
  if (!file) return nullptr;
  struct stat status {};
  if (fstat(fileno(file.get()), &status) != 0 || S_ISDIR(status.st_mode) || status.st_size < 0) return nullptr;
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

bool writeFileBytes(const std::string& fileName, const ByteBuffer& bytes) {
  QSaveFile file(toQtFileName(fileName));
  if (!file.open(QIODevice::WriteOnly)) return false;
  const auto size = static_cast<qint64>(bytes.size());
  if (size > 0 && file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

std::unique_ptr<char[]> readFileToBuffer(const std::string& fileName, std::size_t* length) {
  std::size_t size = 0;
  FileHandle file = openForWholeRead(fileName, size);
  if (!file) return nullptr;
  std::unique_ptr<char[]> data(new (std::nothrow) char[size + 1]);
  if (!data) return nullptr;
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
    return false;
  }
  data.resize(readWhole(file.get(), reinterpret_cast<char*>(data.data()), size, fileName));
  bytes = std::move(data);
  return true;
}

bool copyFile(const BPath& source, const BPath& destination) {
  FileHandle in(std::fopen(source.string().c_str(), "rb"));
  if (!in) return false;
  // The copy goes to a temporary file that replaces the destination only
  // when complete, so a failed copy leaves no partial target.
  QSaveFile out(toQtFileName(destination.string()));
  if (!out.open(QIODevice::WriteOnly)) return false;
  constexpr std::size_t kBlockBytes = 262144;
  std::vector<char> block(kBlockBytes);
  for (;;) {
    const std::size_t n = std::fread(block.data(), 1, block.size(), in.get());
    if (n > 0 && out.write(block.data(), static_cast<qint64>(n)) != static_cast<qint64>(n)) break;
    if (n < block.size()) {
      // End of file, or a read error: only the first is a finished copy.
      if (std::ferror(in.get()) || !std::feof(in.get())) break;
      return out.commit();
    }
  }
  out.cancelWriting();
  return false;
}

std::vector<std::string> splitLines(std::string_view text, bool skipEmpty) {
  std::vector<std::string> lines;
  const std::size_t size = text.size();
  std::size_t begin = 0;
  std::size_t i = 0;
  while (i < size) {
    const char c = text[i];
    if (c != '\n' && c != '\r') {
      ++i;
      continue;
    }
    if (!skipEmpty || i > begin) lines.emplace_back(text.substr(begin, i - begin));
    // A pair of different end characters (CR LF or LF CR) ends one line.
    const bool pair = i + 1 < size && (text[i + 1] == '\n' || text[i + 1] == '\r') && text[i + 1] != c;
    i += pair ? 2 : 1;
    begin = i;
  }
  if (begin < size) lines.emplace_back(text.substr(begin));
  return lines;
}

bool readLines(const BPath& path, std::vector<std::string>& lines, bool skipEmpty) {
  ByteBuffer bytes;
  if (!readFileBytes(path.string(), bytes)) return false;
  const std::vector<std::string> fileLines =
      splitLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), skipEmpty);
  lines.insert(lines.end(), fileLines.begin(), fileLines.end());
  return true;
}

bool createEmptyFile(const BPath& path) {
  std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
  return file.is_open();
}

bool ensureDirectoryExists(const BPath& path) {
  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  if (error) return false;
  if (exists) return true;
  std::filesystem::create_directories(path, error);
  return !error;
}
