/*
 * Each write overload fills a Call in the same two steps: start stamps the writer tag, the file
 * and a copy of any offset or origin, then the overload adds what it was handed and finish appends
 * the record to calls and gives the answer. Arrays passed by pointer are kept as bare addresses,
 * so a test compares them by identity with the arrays it built, while world points, SaveOptions,
 * class lists and strings are copied. Failed and successful writes are both recorded, in call
 * order. A test fills failing before the code under test writes, and reads calls afterwards.
 */
#pragma once
// Test stand-in for the format writers: records every call with what it was
// handed and answers true, or false for the files listed in `failing`.
// Registers itself while it lives.

#include "core/SaveOptions.h"
#include "layers/LayerFileWriters.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

class RecordingFileWriters : public LayerFileWriters {
 public:
  // One record per write; fields an overload does not take keep their defaults, so a test can tell
  // that a writer got no offset, no classes or no options. The three writeObjFile overloads are
  // told apart by their tags objName, objTexture and objWorld.
  struct Call {
    std::string writer;  // "ply", "plyOptions", "xyz", "xyzWorld", "tin", "objName", "objTexture", "objWorld",
                         // "lasWorld", "las", "lasTiles"
    BPath file;
    bool binary = false;
    // These addresses are only stored here, never read through, and stay nullptr for a writer not
    // handed that array.
    const void* vertices = nullptr;  // the array handed over (float forms)
    const void* normals = nullptr;
    const void* colors = nullptr;
    const void* faces = nullptr;
    const void* texCoords = nullptr;
    const void* texture = nullptr;
    BPath textureName;
    // nullopt means the writer got a null pointer, which a zero offset would not show.
    std::optional<Eigen::Vector3d> offset;  // offset or origin, when given
    // Filled by plyOptions, xyzWorld, objWorld, lasWorld and lasTiles from their world points, and
    // by las from its float vertices widened to double.
    std::vector<Eigen::Vector3d> points;    // world points, or copies of the float vertices
    // Only the las writer copies colour values; the others record the colour array's address
    // alone.
    std::vector<osg::Vec4ub> colorValues;
    // A null class list stays nullopt, while a given but empty one becomes an empty vector.
    std::optional<std::vector<unsigned char>> classes;
    char separator = 0;
    bool header = false;
    double tileWidth = 0;
    std::optional<SaveOptions> options;
    std::string spatialReferenceWkt;   // the LAS writers'
    std::string coordinateSystemName;  // the PLY options writer's
  };

  // Construction makes this recorder the writers the layers use, so a test only has to declare one
  // before saving.
  RecordingFileWriters() { setLayerFileWriters(this); }
  // Resetting to nullptr on destruction leaves nothing registered that points to a destroyed
  // recorder.
  ~RecordingFileWriters() override { setLayerFileWriters(nullptr); }
  // A copy would not register itself, yet its destructor would clear the registration the original
  // still needs.
  RecordingFileWriters(const RecordingFileWriters&) = delete;
  RecordingFileWriters& operator=(const RecordingFileWriters&) = delete;

  bool writePlyFile(const BPath& filename, bool binary, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                    const osg::Vec4ubArray* colors, const osg::DrawElementsUInt* faces,
                    const Eigen::Vector3d* offset) override {
    Call call = start("ply", filename, offset);
    call.binary = binary;
    call.vertices = vertices;
    call.normals = normals;
    call.colors = colors;
    call.faces = faces;
    return finish(std::move(call));
  }
  bool writePlyWithOptions(const BPath& filename, const SaveOptions& options,
                           const std::vector<Eigen::Vector3d>& worldPoints, const osg::Vec3Array* normals,
                           const osg::Vec4ubArray* colors, const osg::DrawElementsUInt* faces,
                           const std::string& coordinateSystemName) override {
    // This writer takes no offset, so the record's offset stays empty.
    Call call = start("plyOptions", filename, nullptr);
    call.coordinateSystemName = coordinateSystemName;
    call.options = options;
    call.points = worldPoints;
    call.normals = normals;
    call.colors = colors;
    call.faces = faces;
    return finish(std::move(call));
  }
  bool writeXyzFile(const BPath& filename, const osg::Vec3Array* points, const osg::Vec4ubArray* colors,
                    const Eigen::Vector3d* offset, char separator, bool header) override {
    Call call = start("xyz", filename, offset);
    call.vertices = points;
    call.colors = colors;
    call.separator = separator;
    call.header = header;
    return finish(std::move(call));
  }
  bool writeXyzFile(const BPath& filename, const std::vector<Eigen::Vector3d>& points, const osg::Vec4ubArray* colors,
                    const Eigen::Vector3d* origin, char separator, bool header) override {
    // The origin goes into the same offset field the float writers use.
    Call call = start("xyzWorld", filename, origin);
    call.points = points;
    call.colors = colors;
    call.separator = separator;
    call.header = header;
    return finish(std::move(call));
  }
  bool writeTinFile(const BPath& filename, const osg::Vec3Array* vertices, const osg::DrawElementsUInt* triangles,
                    const Eigen::Vector3d* offset) override {
    Call call = start("tin", filename, offset);
    call.vertices = vertices;
    call.faces = triangles;
    return finish(std::move(call));
  }
  bool writeObjFile(const BPath& filename, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                    const osg::Vec2Array* texCoords, const osg::DrawElementsUInt* triangles,
                    const Eigen::Vector3d* offset, const BPath& textureName) override {
    Call call = start("objName", filename, offset);
    call.vertices = vertices;
    call.normals = normals;
    call.texCoords = texCoords;
    call.faces = triangles;
    call.textureName = textureName;
    return finish(std::move(call));
  }
  bool writeObjFile(const BPath& filename, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                    const osg::Vec2Array* texCoords, const osg::DrawElementsUInt* triangles,
                    const Eigen::Vector3d* offset, osg::Texture2D* texture) override {
    Call call = start("objTexture", filename, offset);
    call.vertices = vertices;
    call.normals = normals;
    call.texCoords = texCoords;
    call.faces = triangles;
    call.texture = texture;
    return finish(std::move(call));
  }
  bool writeObjFile(const BPath& filename, const std::vector<Eigen::Vector3d>& worldPoints,
                    const osg::Vec3Array* normals, const osg::Vec2Array* texCoords,
                    const osg::DrawElementsUInt* triangles, const Eigen::Vector3d* origin,
                    osg::Texture2D* texture) override {
    Call call = start("objWorld", filename, origin);
    call.points = worldPoints;
    call.normals = normals;
    call.texCoords = texCoords;
    call.faces = triangles;
    call.texture = texture;
    return finish(std::move(call));
  }
  bool writeLasFile(const BPath& filename, const std::vector<Eigen::Vector3d>& points, const osg::Vec4ubArray* colors,
                    const std::vector<unsigned char>* classes, const std::string& spatialReferenceWkt) override {
    Call call = start("lasWorld", filename, nullptr);
    call.spatialReferenceWkt = spatialReferenceWkt;
    call.points = points;
    call.colors = colors;
    if (classes) call.classes = *classes;
    return finish(std::move(call));
  }
  bool writeLasFile(const BPath& filename, const osg::Vec3Array* points, const osg::Vec4ubArray* colors,
                    const std::vector<unsigned char>* classes, const Eigen::Vector3d* offset,
                    const std::string& spatialReferenceWkt) override {
    Call call = start("las", filename, offset);
    call.spatialReferenceWkt = spatialReferenceWkt;
    call.vertices = points;
    call.colors = colors;
    // Widening each float vertex lets tests check coordinates in points the same way as for the
    // world-point writers.
    if (points)
      for (const osg::Vec3& p : *points) call.points.emplace_back(p.x(), p.y(), p.z());
    // The colours are copied as well as their address, so their values can still be checked after
    // the call.
    if (colors) call.colorValues.assign(colors->begin(), colors->end());
    if (classes) call.classes = *classes;
    return finish(std::move(call));
  }
  bool writeLasTiles(const BPath& filename, double tileWidth, const std::vector<Eigen::Vector3d>& points,
                     const osg::Vec4ubArray* colors, const std::vector<unsigned char>* classes,
                     const Eigen::Vector3d* origin, const std::string& spatialReferenceWkt) override {
    Call call = start("lasTiles", filename, origin);
    call.spatialReferenceWkt = spatialReferenceWkt;
    call.tileWidth = tileWidth;
    call.points = points;
    call.colors = colors;
    if (classes) call.classes = *classes;
    return finish(std::move(call));
  }

  // Calls in the order they came, failed ones included, since finish appends before it answers.
  std::vector<Call> calls;
  // Looked up by the whole path, so a write fails only when its file equals an entry.
  std::set<BPath> failing;  // files whose writing fails

 private:
  // Static: it builds a record from its arguments alone and touches neither calls nor failing.
  static Call start(const char* writer, const BPath& file, const Eigen::Vector3d* offset) {
    Call call;
    call.writer = writer;
    call.file = file;
    if (offset) call.offset = *offset;
    return call;
  }
  bool finish(Call call) {
    // The answer is taken before the move, while call.file still holds the path.
    const bool ok = failing.count(call.file) == 0;
    calls.push_back(std::move(call));
    return ok;
  }
};
