/*
 * Writes and reads the project's image list as text, one path per line, and normalises the paths
 * it reads.
 */
#include "features/ImageList.h"

#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"
#include "core/FileUtils.h"
#include "core/StringConversions.h"

#include <algorithm>
#include <new>
#include <string>

bool saveImageList(const std::vector<BPath>& paths, const BPath& path) {
  BufferedFileWriter writer(path, std::ios_base::out);  // text mode: CR before LF
  if (writer.hasError()) {
    writer.close();
    return false;
  }
  for (const BPath& imagePath : paths) writer << pathToUtf8String(imagePath) << "\n";
  return writer.close();
}

bool loadImageList(std::vector<BPath>& paths, const BPath& path) try {
  BufferedFileReader reader(path);
  if (!reader.isOpen()) return false;
  static const std::string kPrefix = "images\\";
  std::vector<BPath> read;
  std::string line;
  while (reader.readLine(line)) {
    if (line.empty()) continue;
    // Only an exact "images\" prefix is stripped, so "images\a\b.jpg" becomes "a/b.jpg" after the
    // replacement below.
    if (line.compare(0, kPrefix.size(), kPrefix) == 0) line.erase(0, kPrefix.size());
    std::replace(line.begin(), line.end(), '\\', '/');
    read.emplace_back(line);
  }
  // Lines are gathered locally and appended only after the whole file was read, so a memory
  // failure leaves paths as it was.
  paths.insert(paths.end(), read.begin(), read.end());
  return true;
} catch (const std::bad_alloc&) {
  logNotEnoughMemoryToRead(path);
  return false;
}
