// The scene file: Scene::save, Scene::load and the project image list that
// the legacy layout needs.

#include "scene/Scene.h"

#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"
#include "core/FileUtils.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "features/ImageList.h"
#include "georef/CoordinateFrameFactory.h"
#include "scene/ImageTypes.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>

namespace {

// Every save writes this tag in the header, and loadFile hands the same tag to readHeader to get
// the file's version back.
constexpr const char* sceneTag = "MSCN";
// save always writes this version and passes it to the group and camera writers, so every saved
// file has the newest layout; loadFile accepts 1 through this value.
constexpr int sceneVersion = 11;

// Versions that changed the layout (the records of cameras, groups and
// navigation readings gate their own fields).
constexpr int firstVersionOfCurrentLayout = 3;
constexpr int firstVersionWithImageTypes = 5;
constexpr int firstVersionWithFrame = 6;
constexpr int firstVersionWithCameraTime = 7;
constexpr int firstVersionWithRefinedLocation = 8;
constexpr int firstVersionWithAttitudeOffset = 9;
constexpr int firstVersionWithKeepAspect = 10;
constexpr int firstVersionWithContrast = 11;
// Legacy files from version 2 on carry scale and orientation in each view record; version 1 files
// have neither.
constexpr int legacyVersionWithScale = 2;

// The smallest number of bytes each record takes in a file of version v, so
// that a count can be checked against the bytes left before anything is sized.
uint64_t minGroupBytes(int v) {
  // Each flag added at versions 8, 9 and 10 adds one byte; for example, a version 11 group takes
  // at least 4 + 176 + 3 = 183 bytes.
  uint64_t bytes = 4 + 2 * 88;  // name length, two parameter records
  if (v >= firstVersionWithRefinedLocation) ++bytes;  // GPS-offset flag
  if (v >= firstVersionWithAttitudeOffset) ++bytes;
  if (v >= firstVersionWithKeepAspect) ++bytes;
  return bytes;
}

uint64_t minCameraBytes(int v) {
  // Before version 4 this is 29 bytes; a version 11 camera takes at least 29 + 4 + 1 + 1 = 35
  // bytes.
  uint64_t bytes = 4 + 4 + 4 + 8 + 1 + 1 + 7;  // path, group, type, size, estimated, location, navigation
  if (v >= 4) bytes += 4;                        // label length
  if (v >= firstVersionWithRefinedLocation) ++bytes;
  if (v >= firstVersionWithCameraTime) ++bytes;
  return bytes;
}

// This lower bound leaves out the views, which count() checks separately once the view count is
// known.
constexpr uint64_t tiePointBytes = 24 + 3 + 4;  // position, colour, view count
// A legacy camera record is a 4-byte name length, nine doubles of rotation and three doubles of
// centre: at least 100 bytes.
constexpr uint64_t legacyCameraBytes = 4 + 72 + 24;  // name length, R, centre

// Field-by-field reading with one ERROR line naming the file and the item
// at the first failure.
class SceneFileInput {
 public:
  // Only references are kept, so the reader and the path must outlive this object.
  SceneFileInput(BufferedFileReader& reader, const BPath& path) : reader_(reader), path_(path) {}

  // Always returns false, so a caller can log and give up in one `return in.fail(...)`.
  bool fail(const std::string& problem) {
    LOG_ERROR("Bad scene file " << quotedPathForLog(path_) << ": " << problem);
    return false;
  }
  bool truncated(const std::string& item) { return fail(item + " is cut short or damaged"); }

  // Copies sizeof(T) bytes straight into the value, in the byte order the file holds; a short read
  // returns false without logging, and the caller reports it through truncated().
  template <class T>
  bool raw(T& value) {
    return reader_.read(&value, sizeof value) == sizeof value;
  }
  bool flag(bool& value) {
    uint8_t byte = 0;
    if (!raw(byte)) return false;
    // Any nonzero byte reads as true.
    value = byte != 0;
    return true;
  }
  // A count whose records (at least `recordBytes` each) fit in the bytes left.
  bool count(uint32_t& n, uint64_t recordBytes, const std::string& item) {
    if (!raw(n)) return truncated(item + " count");
    // The product is taken in 64 bits, so a 32-bit count times a small record size cannot wrap;
    // for example, 1,000,000 records of 31 bytes need 31,000,000 bytes left, and a smaller
    // remainder is refused before anything is reserved.
    if (uint64_t(n) * recordBytes > reader_.bytesLeft())
      return fail(item + " count " + std::to_string(n) + " exceeds the bytes left");
    return true;
  }

  BufferedFileReader& reader() { return reader_; }

 private:
  BufferedFileReader& reader_;
  const BPath& path_;
};

// For example, itemName("camera", 2, 10) gives "camera 2 of 10"; the index is zero-based.
std::string itemName(const char* kind, size_t index, size_t count) {
  return std::string(kind) + " " + std::to_string(index) + " of " + std::to_string(count);
}

void writeFlag(BufferedFileWriter& writer, bool flag) {
  const uint8_t byte = flag ? 1 : 0;
  writer.write(&byte, 1);
}

void writeCount(BufferedFileWriter& writer, size_t n) {
  const uint32_t value = uint32_t(n);
  writer.write(&value, 4);
}

// How the view records of a tie-point list look and what their camera
// numbers mean.
struct ViewLayout {
  bool scaleAndOrientation = true;  // absent in legacy version 1
  bool contrast = false;            // present from version 11
  // The word used in the error message when a view names a camera number outside cameraCount.
  const char* cameraNoun = "camera";
  size_t cameraCount = 0;  // numbers from here on are refused
  // Legacy: camera record number -> camera; null: the number is the camera.
  const std::vector<size_t>* cameraOfNumber = nullptr;
  bool viewsTakePointColour = false;  // legacy views have the point's colour
};

uint64_t viewRecordBytes(const ViewLayout& layout) {
  // For example, a version 11 view takes 4 + 4 + 16 + 8 + 4 = 36 bytes, and a legacy version 1
  // view takes 24.
  return 4 + 4 + 16 + (layout.scaleAndOrientation ? 8 : 0) + (layout.contrast ? 4 : 0);
}

// Reads `count` tie-point records (position, colour, views).
bool readTiePoints(SceneFileInput& in, uint32_t count, const ViewLayout& layout, std::vector<TiePoint>& points) {
  // Checked before reserve(), so a damaged count cannot make the vector reserve memory the file
  // could never fill.
  if (uint64_t(count) * tiePointBytes > in.reader().bytesLeft())
    return in.fail("tie-point count " + std::to_string(count) + " exceeds the bytes left");
  points.reserve(count);
  for (uint32_t p = 0; p < count; ++p) {
    const std::string item = itemName("tie point", p, count);
    // The point is added before its fields are read; a failure leaves it half filled, but load()
    // then throws the whole fresh scene away.
    TiePoint& point = points.emplace_back();
    uint32_t viewCount = 0;
    if (!in.reader().readVec3d(point.position) || !in.raw(point.colour)) return in.truncated(item);
    // The view count is checked against the bytes left using this layout's view record size.
    if (!in.count(viewCount, viewRecordBytes(layout), item + ": view")) return false;
    point.views.resize(viewCount);
    for (uint32_t k = 0; k < viewCount; ++k) {
      TiePointView& view = point.views[k];
      uint32_t camera = 0, feature = 0;
      double xy[2];
      bool ok = in.raw(camera) && in.raw(feature) && in.raw(xy);
      if (layout.scaleAndOrientation) ok = ok && in.raw(view.scale) && in.raw(view.orientation);
      if (layout.contrast) ok = ok && in.raw(view.contrast);
      if (!ok) return in.truncated(item);
      // The number is checked before it indexes cameraOfNumber, so a legacy record number can
      // never read past recordCamera.
      if (camera >= layout.cameraCount)
        return in.fail(item + ": view " + std::to_string(k) + " names " + layout.cameraNoun + " " +
                       std::to_string(camera) + " of " + std::to_string(layout.cameraCount));
      view.camera = layout.cameraOfNumber ? (*layout.cameraOfNumber)[camera] : camera;
      view.feature = feature;
      view.imagePoint = Eigen::Vector2d(xy[0], xy[1]);
      // Legacy views have no colour of their own and copy the point's.
      if (layout.viewsTakePointColour) view.colour = point.colour;
    }
  }
  return true;
}

}  // namespace

// Writes to the file and names that same file in log lines.
bool Scene::save(const BPath& path) { return save(path, path); }

// `path` is the file written and `namedAs` only the name shown in messages; the fields go out in
// the order loadFile reads them for the current version.
bool Scene::save(const BPath& path, const BPath& namedAs) {
  LOG_INFO("Saving Scene: " << quotedPathForLog(namedAs));
  BufferedFileWriter writer(path, std::ios_base::out | std::ios_base::binary);
  if (writer.hasError()) return false;
  writer.nameInMessages(pathToString(namedAs));
  writer.writeHeader(sceneTag, sceneVersion);
  writer.writeVec3d(offset_);
  writeFlag(writer, sfmDone_);
  // A flag comes first, so loadFile knows whether a definition string follows.
  writeFlag(writer, frame_ != nullptr);
  // The definition makes the frame again; a WKT frame's name would not.
  if (frame_) writer.writeString(frame_->getDefinition());
  writeCount(writer, imageTypes_.size());
  for (const std::string& type : imageTypes_) writer.writeString(type);
  writeCount(writer, intrinsics_.size());
  // Groups and cameras write their own records for sceneVersion, which must match what their
  // read() expects for that version.
  for (const CameraIntrinsics& group : intrinsics_) group.write(writer, sceneVersion);
  writeCount(writer, cameras_.size());
  for (const SceneCamera& camera : cameras_) camera.write(writer, sceneVersion);
  writeCount(writer, tiePoints_.size());
  for (const TiePoint& point : tiePoints_) {
    writer.writeVec3d(point.position);
    writer.write(point.colour.data(), 3);
    writeCount(writer, point.views.size());
    for (const TiePointView& view : point.views) {
      // Camera and feature indices are narrowed to 32 bits, the width loadFile reads.
      const uint32_t camera = uint32_t(view.camera), feature = uint32_t(view.feature);
      writer.write(&camera, 4);
      writer.write(&feature, 4);
      writer.write8(view.imagePoint.x());
      writer.write8(view.imagePoint.y());
      // Scale, orientation and contrast are always written, since sceneVersion is at least
      // firstVersionWithContrast.
      writer.write(&view.scale, 4);
      writer.write(&view.orientation, 4);
      writer.write(&view.contrast, 4);
    }
  }
  // modified_ is cleared only after a successful close, so a failed write leaves the scene marked
  // as changed.
  if (!writer.close()) return false;
  modified_ = false;
  return true;
}

bool Scene::load(const BPath& scenePath, const BPath& imagesFolder, const BPath& projectFolder) {
  // Read into a fresh scene and take it over only when the whole file was
  // read, so a bad file never leaves a half-loaded scene behind. The fresh
  // scene starts with what a file may leave in place: image types and frame.
  Scene loaded;
  // Legacy files set neither field, and files before version 6 keep the frame they start with.
  loaded.imageTypes_ = imageTypes_;
  loaded.frame_ = frame_;
  // On failure `*this` is left exactly as it was.
  if (!loaded.loadFile(scenePath, imagesFolder, projectFolder)) return false;
  loaded.modified_ = false;
  *this = std::move(loaded);
  return true;
}

bool Scene::loadFile(const BPath& scenePath, const BPath& imagesFolder, const BPath& projectFolder) {
  BufferedFileReader reader(scenePath, BufferedFileReader::defaultBufferSize);
  const int version = reader.readHeader(sceneTag);
  // Anything below 1 or newer than sceneVersion is refused before any field is read.
  if (version < 1 || version > sceneVersion) {
    LOG_WARN("Version error: " << quotedPathForLog(scenePath));
    return false;
  }
  SceneFileInput in(reader, scenePath);
  // The offset comes first in every version, before the legacy and current layouts part.
  if (!reader.readVec3d(offset_)) return in.truncated("the offset");

  if (version < firstVersionOfCurrentLayout) {
    // Legacy layout: one group, the estimated cameras by image name, and
    // absolute positions.
    std::vector<BPath> names;
    // The legacy layout names cameras by image, so the camera list is rebuilt from the project's
    // image list (saved or scanned).
    writeImageList(names, imagesFolder, projectFolder, false);
    uint32_t cameraCount = 0, tiePointCount = 0;
    if (!in.raw(cameraCount) || !in.raw(tiePointCount)) return in.truncated("the counts");
    double values[9];
    // Nine doubles in the order assigned below, one lens shared by every camera.
    if (!in.raw(values)) return in.truncated("the intrinsics");
    Intrinsics lens;
    lens.focalX = values[0];
    lens.focalY = values[1];
    lens.skew = values[2];
    lens.principalX = values[3];
    lens.principalY = values[4];
    lens.k1 = values[5];
    lens.k2 = values[6];
    lens.p1 = values[7];
    lens.p2 = values[8];
    // The single group has an empty name and the same lens in both of its parameter records.
    intrinsics_.assign(1, CameraIntrinsics(QString(), lens, lens));
    if (uint64_t(cameraCount) * legacyCameraBytes > reader.bytesLeft())
      return in.fail("camera count " + std::to_string(cameraCount) + " exceeds the bytes left");
    // There is one camera per listed image, not per record; a record only fills in the camera
    // whose image it names.
    cameras_.assign(names.size(), SceneCamera());
    for (size_t i = 0; i < names.size(); ++i) cameras_[i].imagePath = names[i];
    std::vector<size_t> recordCamera(cameraCount);
    for (uint32_t r = 0; r < cameraCount; ++r) {
      std::string name;
      if (!reader.readString(name)) return in.truncated(itemName("camera record", r, cameraCount));
      const auto found = std::find_if(names.begin(), names.end(),
                                      [&name](const BPath& listed) { return isSamePath(listed, BPath(name)); });
      // A record whose name is not in the image list fails the whole load.
      if (found == names.end()) {
        LOG_ERROR("Unexpected image name found in " << quotedPathForLog(scenePath) << ": "
                                                    << quotedPathForLog(BPath(name)));
        return false;
      }
      SceneCamera& camera = cameras_[size_t(found - names.begin())];
      // recordCamera maps each record number to a camera index, and the tie-point views are
      // translated through it later.
      recordCamera[r] = size_t(found - names.begin());
      Eigen::Vector3d centre;
      if (!reader.readMatrix3x3(camera.rotation) || !reader.readVec3d(centre))
        return in.truncated(itemName("camera record", r, cameraCount));
      // Legacy centres are absolute; subtracting the offset stores them relative to it, as the
      // current layout does.
      camera.setCentre(centre - offset_);
      camera.estimated = true;
    }
    ViewLayout layout;
    layout.scaleAndOrientation = version >= legacyVersionWithScale;
    layout.cameraNoun = "camera record";
    layout.cameraCount = cameraCount;
    layout.cameraOfNumber = &recordCamera;
    layout.viewsTakePointColour = true;
    if (!readTiePoints(in, tiePointCount, layout, tiePoints_)) return false;
    // Legacy tie-point positions are absolute too and are made relative to the offset only after
    // all have been read.
    for (TiePoint& point : tiePoints_) point.position -= offset_;
    return true;
  }

  LOG_INFO("scene version: " << version);
  if (!in.flag(sfmDone_)) return in.truncated("the sfm flag");
  if (version >= firstVersionWithFrame) {
    bool hasFrame = false;
    if (!in.flag(hasFrame)) return in.truncated("the frame flag");
    if (hasFrame) {
      std::string name;
      if (!reader.readString(name)) return in.truncated("the frame name");
      // The frame is rebuilt from the definition string that save() wrote.
      frame_ = createCoordinateFrame(name);
    }
  }
  if (version >= firstVersionWithImageTypes) {
    uint32_t count = 0;
    // Each image type is a string with at least a 4-byte length, hence 4 bytes per record.
    if (!in.count(count, 4, "image-type")) return false;
    imageTypes_.assign(count, std::string());
    for (uint32_t i = 0; i < count; ++i)
      if (!reader.readString(imageTypes_[i])) return in.truncated(itemName("image type", i, count));
  } else {
    // Files from before image types get the defaults rather than keeping the types passed in by
    // load().
    imageTypes_ = defaultImageTypes();
  }

  uint32_t groupCount = 0;
  if (!in.count(groupCount, minGroupBytes(version), "intrinsics-group")) return false;
  intrinsics_.resize(groupCount);
  for (uint32_t g = 0; g < groupCount; ++g)
    if (!intrinsics_[g].read(reader, version)) return in.truncated(itemName("intrinsics group", g, groupCount));

  uint32_t cameraCount = 0;
  if (!in.raw(cameraCount)) return in.truncated("the camera count");
  LOG_INFO("Num cams: " << cameraCount);
  // Checked before resize(), for the same reason as the other counts.
  if (uint64_t(cameraCount) * minCameraBytes(version) > reader.bytesLeft())
    return in.fail("camera count " + std::to_string(cameraCount) + " exceeds the bytes left");
  cameras_.resize(cameraCount);
  for (uint32_t c = 0; c < cameraCount; ++c) {
    SceneCamera& camera = cameras_[c];
    if (!camera.read(reader, version)) return in.truncated(itemName("camera", c, cameraCount));
    // Each camera's group is checked here, so later lookups of intrinsics_ by this index stay in
    // range.
    if (camera.intrinsicsGroup < 0 || uint32_t(camera.intrinsicsGroup) >= groupCount)
      return in.fail(itemName("camera", c, cameraCount) + " names intrinsics group " +
                     std::to_string(camera.intrinsicsGroup) + " of " + std::to_string(groupCount));
  }

  uint32_t tiePointCount = 0;
  if (!in.raw(tiePointCount)) return in.truncated("the tie-point count");
  LOG_INFO("Num features: " << tiePointCount);
  // In the current layout a view's camera number is the camera index itself (no cameraOfNumber),
  // and scale and orientation are always present.
  ViewLayout layout;
  layout.contrast = version >= firstVersionWithContrast;
  layout.cameraCount = cameraCount;
  return readTiePoints(in, tiePointCount, layout, tiePoints_);
}

void Scene::writeImageList(std::vector<BPath>& names, const BPath& imagesFolder, const BPath& projectFolder,
                           bool rescan) {
  names.clear();
  std::error_code error;
  // When the images folder is not a directory the list stays empty, so a legacy load then has no
  // cameras and fails on its first record.
  if (!std::filesystem::is_directory(imagesFolder, error)) return;
  const BPath dataFolder = projectFolder / "data";
  const BPath listFile = dataFolder / "imageList.txt";
  // The saved list is reused unless a rescan is asked for or it cannot be loaded; in either of
  // those cases the folder is scanned.
  if (!rescan && loadImageList(names, listFile)) return;
  names.clear();
  // The match is case-sensitive, so "a.JPG" is left out, while the trailing ".*" also admits names
  // such as "a.jpg.bak".
  static const std::regex photoExtension(R"(.*\.(jpg|jpeg|tif|tiff|png).*)");
  names = listFilesMatching(imagesFolder, photoExtension, true);
  // Sorting by the native path string gives a fixed order, which the legacy layout needs to map
  // records to cameras.
  std::sort(names.begin(), names.end(),
            [](const BPath& a, const BPath& b) { return a.native() < b.native(); });
  // The scanned list is saved, so later loads without a rescan see the same order.
  if (ensureDirectoryExists(dataFolder)) saveImageList(names, listFile);
}
