/*
 * Builds scene-file test fixtures byte by byte. ByteWriter appends little-endian values to a
 * string and records named offsets with mark. sceneFileFixture and legacySceneFileFixture write
 * the versions 3 to 11 and legacy layouts, gating fields on the version. badSceneFiles derives
 * broken copies from those bytes, either cut to chosen lengths or with a u32 patched at a marked
 * offset. A mark must be set just before the item it names, because the cuts and the patches both
 * use it as a byte offset.
 */
#include "SceneFileFixtures.h"

#include "georef/CoordinateFrameFactory.h"
#include "scene/testing/SyntheticScene.h"

#include <Eigen/Geometry>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

// append copies the host's memory, so the bytes are little-endian only on such a host, and this
// check stops the build on any other.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the fixtures copy little-endian values");

ByteWriter& ByteWriter::u8(unsigned value) {
  // Only the low byte is kept: u8(300) writes 44.
  bytes_.push_back(char(uint8_t(value)));
  return *this;
}

namespace {
// memcpy copies the object's bytes as the host stores them, so floats and doubles go out bit for
// bit without casting pointers.
template <class T>
void append(std::string& bytes, T value) {
  char buffer[sizeof(T)];
  std::memcpy(buffer, &value, sizeof(T));
  bytes.append(buffer, sizeof(T));
}
}  // namespace

ByteWriter& ByteWriter::u32(uint32_t value) {
  append(bytes_, value);
  return *this;
}
ByteWriter& ByteWriter::i32(int32_t value) {
  append(bytes_, value);
  return *this;
}
ByteWriter& ByteWriter::i64(int64_t value) {
  append(bytes_, value);
  return *this;
}
ByteWriter& ByteWriter::f32(float value) {
  append(bytes_, value);
  return *this;
}
ByteWriter& ByteWriter::f64(double value) {
  append(bytes_, value);
  return *this;
}
// 24 bytes: x, then y, then z.
ByteWriter& ByteWriter::vec3(const Eigen::Vector3d& v) { return f64(v.x()).f64(v.y()).f64(v.z()); }
// Row-major order: m(0,0), m(0,1), m(0,2), then row 1 and row 2, 72 bytes in all.
ByteWriter& ByteWriter::mat3(const Eigen::Matrix3d& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) f64(m(r, c));
  return *this;
}
// The prefix counts bytes, not characters: text("Lens A") writes a 4-byte length of 6 and then 6
// bytes.
ByteWriter& ByteWriter::text(const std::string& bytes) {
  u32(uint32_t(bytes.size()));
  return raw(bytes);
}
ByteWriter& ByteWriter::raw(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}
// Reusing a name keeps only the latest position. Marking just before text records the offset of
// its length prefix, which is what patchU32 overwrites.
ByteWriter& ByteWriter::mark(const std::string& name) {
  marks_[name] = bytes_.size();
  return *this;
}

// Takes the bytes by value and returns the patched copy, so the caller's good file stays intact;
// position + 4 must not exceed the size.
std::string patchU32(std::string bytes, size_t position, uint32_t value) {
  std::memcpy(&bytes[position], &value, 4);
  return bytes;
}

Eigen::Matrix3d fixture::rotation() {
  // A rotation matrix is symmetric only for angles 0 and π, so this one is not; writing it column
  // by column would therefore give different bytes.
  return Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
}

namespace {

// The 88-byte parameter record.
void intrinsicsRecord(ByteWriter& out, double focal, double k1) {
  // Ten doubles (80 bytes) and two i32 (8 bytes) make 88. Focal y is focal + 0.5, so Lens A's
  // second record reads back as 3010 and 3010.5, with k1 in the sixth double, -2e-4 as p2 and a
  // height of 3000.
  out.f64(focal).f64(focal + 0.5).f64(0.25).f64(2001.5).f64(1499.5).f64(k1).f64(0.002);
  out.f64(0.0);  // reserved
  out.f64(1e-4).f64(-2e-4).i32(4000).i32(3000);
}

// An empty navigation record of version v: seven clear flags.
void emptyNavigation(ByteWriter& out) {
  // One clear byte for each of the seven flags camera 0 writes, from its GPS reading to its UTC
  // time; a clear flag is followed by no payload.
  for (int i = 0; i < 7; ++i) out.u8(0);
}

}  // namespace

// The version decides which optional fields are written, and the marks set here are the offsets
// that badSceneFiles cuts around and patches.
ByteWriter sceneFileFixture(int v) {
  ByteWriter out;
  // The tag fills bytes 0 to 3, the version byte 4 and the offset bytes 5 to 28. Byte 29 is 1
  // here, while the empty scene saves it as 0.
  out.raw("MSCN").u8(unsigned(v)).vec3(fixture::offset).u8(1);
  // From version 6, a presence byte comes before the frame name; below 6, neither is written.
  if (v >= 6) out.u8(1).mark("frameName").text(fixture::frameName);
  if (v >= 5) {
    // Versions below 5 have no image-type list at all.
    out.mark("imageTypeCount").u32(uint32_t(fixture::imageTypes.size())).mark("imageType0");
    for (const std::string& type : fixture::imageTypes) out.text(type);
  }
  // Intrinsics groups.
  out.mark("groupCount").u32(2).mark("group0").text("Lens A");
  // A group is a name, two 88-byte records (the first loads as the initial intrinsics, the second
  // as the current ones), then the flags its version has.
  intrinsicsRecord(out, 3000, -0.05);
  intrinsicsRecord(out, 3010, -0.04);
  // Lens A sets the GPS-offset flag (8 and up) and the attitude-offset flag (9 and up), each with
  // a payload; Lens B writes the same flags clear, with nothing after them.
  if (v >= 8) out.u8(1).vec3(fixture::gpsOffset);
  if (v >= 9) out.u8(1).vec3(fixture::attitudeOffset);
  // The keep-aspect byte from version 10 is 0 for Lens A and 1 for Lens B.
  if (v >= 10) out.u8(0);
  out.text("Lens B");
  intrinsicsRecord(out, 2000, 0.0);
  intrinsicsRecord(out, 2000, 0.0);
  if (v >= 8) out.u8(0);
  if (v >= 9) out.u8(0);
  if (v >= 10) out.u8(1);
  // Camera 0: everything its version can hold.
  out.mark("cameraCount").u32(2).mark("camera0").text("img/a b.jpg");
  // Labels exist from version 4; camera 1 writes an empty one.
  if (v >= 4) out.mark("camera0Label").text("first");
  // Group 1, image type 1, width 4000, height 3000; the mark sits on the group index.
  out.mark("camera0Group").i32(1).i32(1).i32(4000).i32(3000);
  // Estimated flag, then the row-major rotation and the translation.
  out.u8(1).mat3(fixture::rotation()).vec3(fixture::translation);
  out.u8(1).vec3(fixture::initLocation);
  if (v >= 8) out.u8(1).vec3(fixture::refinedLocation);
  // Camera time as an i64 from version 7, after the refined location that version 8 adds.
  if (v >= 7) out.u8(1).i64(fixture::cameraTimeValue);
  out.u8(1).vec3(fixture::gpsReading);  // GPS reading
  out.u8(0);                            // accuracy
  out.u8(0);                            // initial rotation
  out.u8(1).f64(fixture::speed);        // speed
  out.u8(1);                            // orientation
  // Version 9 and later store three angles; older files store one double, which loads as (0, 0,
  // 45).
  if (v >= 9)
    out.vec3(fixture::rollPitchYaw);
  else
    out.f64(fixture::yawOnly);
  out.u8(0).u8(0);  // ellipsoid elevation, UTC time
  // Camera 1: bare.
  out.text("c.jpg");
  if (v >= 4) out.text("");
  // Image type 7 lies beyond the two type names, and the loader still accepts it.
  out.mark("camera1Group").i32(0).i32(7).i32(4000).i32(3000);
  out.u8(0).u8(0);
  if (v >= 8) out.u8(0);
  if (v >= 7) out.u8(0);
  emptyNavigation(out);
  // Tie points.
  out.mark("tiePointCount").u32(2);
  // Position, colour 10/20/30, then the view count, marked for the 0xFFFFFFFF patch.
  out.vec3({1, 2, 3}).u8(10).u8(20).u8(30).mark("viewCount0").u32(2);
  // A view is camera, feature, x and y as doubles, then scale and orientation as floats; version
  // 11 adds contrast.
  out.mark("view0Camera").u32(0).u32(5).f64(100.5).f64(200.25).f32(2.5f).f32(0.5f);
  if (v >= 11) out.f32(fixture::contrast);
  out.u32(1).u32(7).f64(300.5).f64(400.25).f32(3.5f).f32(-0.5f);
  if (v >= 11) out.f32(fixture::contrast);
  // The second point, with colour 1/2/3 and a view count of 0, ends right after its count.
  out.vec3({4, 5, 6}).u8(1).u8(2).u8(3).u32(0);
  return out;
}

void writeLegacyImages(const BPath& imagesFolder) {
  // Creates the images folder and its sub folder in one call.
  std::filesystem::create_directories(imagesFolder / "sub");
  // Each file gets a single byte so that it exists; notes.txt has to be skipped by the photo
  // listing, and sub/b.JPG tests a nested folder and an upper-case extension.
  for (const char* name : {"a.jpg", "c.png", "notes.txt", "sub/b.JPG"}) std::ofstream(imagesFolder / name) << "x";
}

ByteWriter legacySceneFileFixture(int v) {
  ByteWriter out;
  // In the legacy layout the two counts follow the offset directly, with no flags, frame, types or
  // groups, and then one shared set of nine intrinsics.
  out.raw("MSCN").u8(unsigned(v)).vec3(legacy::offset);
  out.mark("cameraCount").u32(2).mark("tiePointCount").u32(1);
  for (double value : legacy::intrinsics) out.f64(value);
  // A camera record is a name, a rotation and an absolute centre; the names are matched against
  // the photo list.
  out.mark("name0").text("c.png").mat3(fixture::rotation()).vec3(legacy::centre0);
  // The backslash must load as sub/b.JPG.
  out.text("sub\\b.JPG").mat3(Eigen::Matrix3d::Identity()).vec3(legacy::centre1);
  out.vec3(legacy::point).u8(40).u8(50).u8(60).mark("viewCount0").u32(2);
  // A legacy view is record, feature, x and y; version 2 adds scale and orientation.
  out.u32(0).u32(3).f64(11.5).f64(12.5);
  if (v >= 2) out.f32(2.0f).f32(0.5f);
  // Marks the record index of the second view.
  out.mark("view1Record").u32(1).u32(4).f64(21.5).f64(22.5);
  if (v >= 2) out.f32(4.0f).f32(-0.5f);
  return out;
}

namespace {

// Cuts at 0, 3, 4, 5, 6, 28 and 29 land inside or just past the tag, the version byte and the
// offset. The rest are the last byte, every 13th byte, and the bytes around each mark: before it,
// on it, inside the u32 that follows, and just past that u32.
std::set<size_t> cutPositions(const ByteWriter& file) {
  const size_t size = file.bytes().size();
  // size - 1 needs a non-empty file. A mark at 0 would make position - 1 wrap to a huge value,
  // which the cut < size check drops.
  std::set<size_t> cuts = {0, 3, 4, 5, 6, 28, 29, size - 1};
  for (size_t cut = 0; cut < size; cut += 13) cuts.insert(cut);
  for (const auto& [name, position] : file.marks())
    for (size_t cut : {position - 1, position, position + 1, position + 3, position + 4, position + 5})
      if (cut < size) cuts.insert(cut);
  return cuts;
}

}  // namespace

Scene sceneToLoadInto() {
  SyntheticSceneOptions options = smallSceneOptions(3);
  options.groundPointsPerPhoto = 30;
  Scene scene = makeSyntheticScene(options).trueScene;
  scene.setFrame(createCoordinateFrame("NZTM"));
  scene.imageTypes() = {"Own"};
  return scene;
}

// Each entry holds a name, the bytes, whether to use the legacy images folder, and the expected
// start of the log line.
std::vector<BadSceneFile> badSceneFiles() {
  const std::string versionError = "WARN - Version error: ";
  const std::string bad = "ERROR - Bad scene file ";
  std::vector<BadSceneFile> files;
  const ByteWriter current = sceneFileFixture(11);
  const std::string& good = current.bytes();

  std::string wrongTag = good;
  // Byte 3 is the tag's last letter, so the file starts "MSCX" and must give the version warning.
  wrongTag[3] = 'X';
  files.push_back({"wrong tag", wrongTag, false, versionError});
  // 0 and 12 sit just outside the readable versions 1 to 11, and 255 is the largest value the byte
  // can hold.
  for (unsigned version : {0u, 12u, 255u}) {
    std::string bytes = good;
    bytes[4] = char(version);
    files.push_back({"version " + std::to_string(version), bytes, false, versionError});
  }
  // Cuts inside the header (a version error), around every marked item and
  // at every 13th byte.
  for (size_t cut : cutPositions(current))
    files.push_back({"cut at " + std::to_string(cut), good.substr(0, cut), false, cut < 5 ? versionError : bad});

  // 0xFFFFFFFF as a count asks for more items than the remaining bytes could hold.
  const char* counts[] = {"imageTypeCount", "groupCount", "cameraCount", "tiePointCount", "viewCount0"};
  for (const char* count : counts)
    files.push_back({std::string(count) + " 0xFFFFFFFF", patchU32(good, current.at(count), 0xFFFFFFFFu), false, bad});
  // Length prefixes: beyond the bytes left, caught by the reader.
  const char* lengths[] = {"frameName", "imageType0", "group0", "camera0", "camera0Label"};
  for (const char* length : lengths)
    files.push_back({std::string(length) + " length 0xFFFFFFFF", patchU32(good, current.at(length), 0xFFFFFFFFu),
                     false, bad});
  // Indices beyond their ranges.
  files.push_back({"camera group 2 of 2", patchU32(good, current.at("camera0Group"), 2), false, bad});
  // Read as a signed i32, 0xFFFFFFFF is -1.
  files.push_back({"camera group -1", patchU32(good, current.at("camera1Group"), 0xFFFFFFFFu), false, bad});
  // Only cameras 0 and 1 exist, so index 2 is the first out of range.
  files.push_back({"view camera 2 of 2", patchU32(good, current.at("view0Camera"), 2), false, bad});
  files.push_back({"view camera 0xFFFFFFFF", patchU32(good, current.at("view0Camera"), 0xFFFFFFFFu), false, bad});

  // The legacy layout.
  const ByteWriter old = legacySceneFileFixture(2);
  const std::string& oldGood = old.bytes();
  for (size_t cut : cutPositions(old))
    if (cut >= 5) files.push_back({"legacy cut at " + std::to_string(cut), oldGood.substr(0, cut), true, bad});
  // name0 is the length prefix of "c.png", so patching it makes a length larger than the file.
  for (const char* count : {"cameraCount", "tiePointCount", "viewCount0", "name0"})
    files.push_back({std::string("legacy ") + count + " 0xFFFFFFFF", patchU32(oldGood, old.at(count), 0xFFFFFFFFu),
                     true, bad});
  // Two records exist, so record index 2 is past the end.
  files.push_back({"legacy view record 2 of 2", patchU32(oldGood, old.at("view1Record"), 2), true, bad});
  std::string unknownName = oldGood;
  // The offset + 4 skips the length prefix and lands on the first letter.
  unknownName[old.at("name0") + 4] = 'x';  // "x.png" is not among the photos
  files.push_back({"legacy unknown image", unknownName, true, "ERROR - Unexpected image name found in "});
  return files;
}
