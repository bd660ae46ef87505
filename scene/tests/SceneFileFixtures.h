#pragma once
// Test fixtures of the scene file, built byte by byte from the file layout
// (never by the scene's own writer), and the table of bad files that both
// the scene tests and the allocation-recording test load.

#include "core/BPath.h"
#include "scene/Scene.h"

#include <Eigen/Core>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Little-endian bytes of a file under construction, with named positions.
class ByteWriter {
 public:
  ByteWriter& u8(unsigned value);
  ByteWriter& u32(uint32_t value);
  ByteWriter& i32(int32_t value);
  ByteWriter& i64(int64_t value);
  ByteWriter& f32(float value);
  ByteWriter& f64(double value);
  ByteWriter& vec3(const Eigen::Vector3d& v);
  ByteWriter& mat3(const Eigen::Matrix3d& m);  // row by row
  ByteWriter& text(const std::string& bytes);  // u32 length, then the bytes
  ByteWriter& raw(const std::string& bytes);
  // Remembers the present size under `name` (the position of what follows).
  ByteWriter& mark(const std::string& name);

  const std::string& bytes() const { return bytes_; }
  size_t at(const std::string& name) const { return marks_.at(name); }
  const std::map<std::string, size_t>& marks() const { return marks_; }

 private:
  std::string bytes_;
  std::map<std::string, size_t> marks_;
};

// Overwrites four bytes at `position` with a little-endian u32.
std::string patchU32(std::string bytes, size_t position, uint32_t value);

// --- Versions 3 to 11 ------------------------------------------------------
// What every fixture of versions 3 to 11 holds (the fields a version does not
// carry are simply not written).
namespace fixture {
inline const Eigen::Vector3d offset{1000.5, 2000.25, 3.0};
inline const char* const frameName = "UTM zone 33N";
inline const std::vector<std::string> imageTypes = {"RGB", "Thermal"};
Eigen::Matrix3d rotation();  // a rotation with nine different entries
inline const Eigen::Vector3d translation{1.5, -2.5, 30.25};
inline const Eigen::Vector3d initLocation{500100.5, 4649776.25, 130.0};
inline const Eigen::Vector3d refinedLocation{500101.0, 4649777.0, 129.5};
inline const Eigen::Vector3d gpsReading{15.0, 42.0, 130.5};
inline const Eigen::Vector3d gpsOffset{0.1, 0.2, 0.3};
inline const Eigen::Vector3d attitudeOffset{1.0, 2.0, 3.0};
inline const Eigen::Vector3d rollPitchYaw{1.5, -2.5, 47.0};
inline const double yawOnly = 45.0;
inline const double speed = 12.5;
// 2024-03-05 10:11:12.123456 as Boost's microsecond count.
inline const int64_t cameraTimeValue = 212576436672123456LL;
inline const float contrast = 0.25f;
}  // namespace fixture

// The scene file of `version` (3 to 11): two groups ("Lens A": GPS and
// attitude offsets, keep-aspect byte 0; "Lens B": none, keep-aspect byte 1),
// two cameras (camera 0 in group 1, image type 1, estimated, with label,
// location estimates, time and navigation; camera 1 in group 0, image type
// 7, bare) and two tie points (the first seen by both cameras, the second
// without views). Marks: "imageTypeCount", "imageType0", "frameName",
// "groupCount", "group0", "cameraCount", "camera0", "camera0Label",
// "camera0Group", "camera1Group", "tiePointCount", "viewCount0", "view0Camera".
ByteWriter sceneFileFixture(int version);

// --- Versions 1 and 2 ------------------------------------------------------
namespace legacy {
inline const Eigen::Vector3d offset{500000.0, 6000000.0, 100.0};
// fx, fy, skew, cx, cy, k1, k2, p1, p2.
inline const double intrinsics[9] = {1200, 1190, 0.5, 640, 480, -0.1, 0.01, 0.001, -0.002};
inline const Eigen::Vector3d centre0{500010.0, 6000020.0, 250.0};  // of "c.png", absolute
inline const Eigen::Vector3d centre1{500030.0, 6000020.0, 251.0};  // of "sub\b.JPG"
inline const Eigen::Vector3d point{500020.0, 6000040.0, 101.5};     // the tie point, absolute
}  // namespace legacy

// Files "a.jpg", "c.png", "notes.txt" and "sub/b.JPG" in `imagesFolder`
// (created): the photo list is a.jpg, c.png, sub/b.JPG.
void writeLegacyImages(const BPath& imagesFolder);

// The legacy file of `version` (1 or 2): camera records "c.png" and
// "sub\b.JPG" (backslash), one tie point seen by both records. Marks:
// "cameraCount", "tiePointCount", "name0", "viewCount0", "view1Record".
ByteWriter legacySceneFileFixture(int version);

// --- Bad files ---------------------------------------------------------------
struct BadSceneFile {
  std::string name;
  std::string bytes;
  bool legacy = false;          // load with the legacy images folder
  std::string expectedMessage;  // the start of the line logged
};

// What the bad files are loaded into: a small generator scene (3 photos,
// about 30 ground points each) with the frame "NZTM" and the image types
// {"Own"}, so that any change a failed load made would show.
Scene sceneToLoadInto();

// Wrong tags and versions, cuts of a version-11 and a version-2 file,
// every count and length set to 0xFFFFFFFF, every index beyond its range.
std::vector<BadSceneFile> badSceneFiles();
