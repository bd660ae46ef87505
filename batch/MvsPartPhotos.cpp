/*
 * Maps each dense part's "timages" indices to undistorted photo paths and tests which of them fail
 * to decode. The image list is read with blank lines dropped, so an index counts only non-blank
 * lines, and relative entries are taken from the part folder. mvsPhotosOfPartsToRun does this for
 * each part without a done marker or claim, naming a photo only under the first part that lists
 * it.
 */
#include "batch/MvsPartPhotos.h"

#include "batch/MvsWorkFolders.h"
#include "camera/ImageFile.h"
#include "core/FileUtils.h"
#include "core/NumberParsing.h"
#include "core/SplitAtBlanks.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <string>

namespace {

// The image-list indices of a part's references; empty when its options
// file cannot be read or holds no whole "timages" line.
std::vector<size_t> referenceIndices(const BPath& optionsFile) {
  std::vector<std::string> lines;
  if (!readLines(optionsFile, lines, true)) return {};
  for (const std::string& line : lines) {
    const std::vector<std::string> words = splitAtBlanks(line);
    if (words.empty() || words[0] != "timages") continue;
    const std::optional<int> count = words.size() > 1 ? parseWholeInt(words[1]) : std::nullopt;
    // The count must match the indices given: "timages 3 4 7 9" has five words, 3 + 2. Any
    // mismatch or negative count voids the part, and only the first timages line is read.
    if (!count || *count < 0 || words.size() != size_t(*count) + 2) return {};
    std::vector<size_t> indices;
    for (size_t k = 2; k < words.size(); ++k) {
      const std::optional<int> index = parseWholeInt(words[k]);
      // One bad index empties the whole list rather than skipping that entry.
      if (!index || *index < 0) return {};
      indices.push_back(size_t(*index));
    }
    return indices;
  }
  return {};
}

}  // namespace

namespace {

// The lines of the work folder's image list, blank ones left out; empty
// when it cannot be read.
std::vector<std::string> imageListLines(const BPath& workFolder) {
  std::vector<std::string> list;
  if (!readLines(workFolder / "image_list_msfm.txt", list, true)) return {};
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }),
             list.end());
  return list;
}

// The photos of one part, as the matcher finds them from its folder.
std::vector<BPath> photosOfPart(const std::vector<std::string>& list, const BPath& workFolder, int part) {
  const BPath folder = mvsPartFolder(workFolder, part);
  std::vector<BPath> photos;
  for (const size_t index : referenceIndices(folder / mvsOptionsFileName(part))) {
    // An index past the list is dropped: with 10 listed photos, index 12 names none.
    if (index >= list.size()) continue;
    std::string line = list[index];
    std::replace(line.begin(), line.end(), '\\', '/');
    const BPath listed(line);
    // Normalising lets "x/../a.jpg" and "a.jpg" count as one photo in the met set of
    // mvsPhotosOfPartsToRun.
    photos.push_back((listed.is_absolute() ? listed : folder / listed).lexically_normal());
  }
  return photos;
}

}  // namespace

std::vector<BPath> mvsPhotosOfPart(const BPath& workFolder, int part) {
  return photosOfPart(imageListLines(workFolder), workFolder, part);
}

std::vector<BPath> unreadableMvsPhotosOfPart(const BPath& workFolder, int part) {
  std::vector<BPath> unreadable;
  for (const BPath& photo : mvsPhotosOfPart(workFolder, part))
    if (readWholeImageFile(photo, cv::IMREAD_COLOR).image.empty()) unreadable.push_back(photo);
  return unreadable;
}

std::vector<std::vector<BPath>> mvsPhotosOfPartsToRun(const BPath& workFolder) {
  const std::vector<std::string> list = imageListLines(workFolder);
  if (list.empty()) return {};
  std::vector<std::vector<BPath>> photos;
  std::set<BPath> met;
  for (int part = 1; part <= countMvsPartFolders(workFolder); ++part) {
    const BPath folder = mvsPartFolder(workFolder, part);
    if (pathExists(folder / "Done.txt") || pathExists(folder / "Started.txt")) continue;
    std::vector<BPath> own;
    for (const BPath& photo : photosOfPart(list, workFolder, part))
      if (met.insert(photo).second) own.push_back(photo);
    photos.push_back(own);
  }
  return photos;
}

std::vector<BPath> unreadableMvsPhotos(const BPath& workFolder) {
  std::vector<BPath> unreadable;
  const std::vector<std::vector<BPath>> parts = mvsPhotosOfPartsToRun(workFolder);
  for (size_t k = 0; k < parts.size(); ++k) {
    // Later parts are decoded only when the first part gave an unreadable photo; when it gave
    // none, the loop stops at k = 1.
    if (k > 0 && unreadable.empty()) break;
    for (const BPath& photo : parts[k])
      if (readImageFile(photo, cv::IMREAD_COLOR).empty()) unreadable.push_back(photo);
  }
  return unreadable;
}
