// Reading PLY files into scene geodes.
#include "pointcloud/PlyFiles.h"

#include "core/LeadingNumber.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/HugePageArrays.h"
#include "pointcloud/NonFinitePoints.h"
#include "pointcloud/PlyFile.h"
#include "pointcloud/PointCloudHost.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <stdexcept>
#include <type_traits>

namespace {

// A float colour channel: the low 8 bits of the integer part of value * 255
// (single precision, truncated toward zero); 0 where that is no integer.
unsigned char channelFromFloat(float value) {
  const float scaled = value * 255.0f;
  if (!(std::fabs(scaled) < 9.0e18f)) return 0;
  return static_cast<unsigned char>(static_cast<long long>(scaled));
}

template <class T>
void fillColors(ply::Element& element, const std::string& prefix, osg::Vec4ubArray& colors) {
  const std::vector<T>& red = element.get<T>(prefix + "red");
  const std::vector<T>& green = element.get<T>(prefix + "green");
  const std::vector<T>& blue = element.get<T>(prefix + "blue");
  // Appended rather than resized and overwritten: large arrays are then
  // written once, not zeroed first.
  colors.clear();
  colors.reserve(red.size());
  for (size_t i = 0; i < red.size(); ++i) {
    if constexpr (std::is_same_v<T, float>)
      colors.push_back(
          osg::Vec4ub(channelFromFloat(red[i]), channelFromFloat(green[i]), channelFromFloat(blue[i]), 255));
    else
      colors.push_back(osg::Vec4ub(red[i], green[i], blue[i], 255));
  }
}

// Walks `stride`-byte records, giving each one's value as `Decode` reads it:
// a range to construct array elements from directly (neither zeroed first
// nor appended one at a time).
template <class Decode>
class RecordIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = decltype(std::declval<const Decode&>()(static_cast<const char*>(nullptr)));
  using difference_type = std::ptrdiff_t;
  using pointer = const value_type*;
  using reference = value_type;

  RecordIterator(const char* record, size_t stride, const Decode& decode)
      : record_(record), stride_(stride), decode_(&decode) {}
  value_type operator*() const { return (*decode_)(record_); }
  RecordIterator& operator++() {
    record_ += stride_;
    return *this;
  }
  RecordIterator operator++(int) {
    RecordIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const RecordIterator& other) const { return record_ == other.record_; }
  bool operator!=(const RecordIterator& other) const { return record_ != other.record_; }

 private:
  const char* record_;
  size_t stride_;
  const Decode* decode_;
};

// Appends the values that `decode` reads from `count` records to `array`.
template <class Array, class Decode>
void appendRecords(Array& array, const char* records, size_t count, size_t stride, const Decode& decode) {
  array.insert(array.end(), RecordIterator<Decode>(records, stride, decode),
               RecordIterator<Decode>(records + count * stride, stride, decode));
}

// The indices first .. first + count - 1, as a range.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = unsigned;
  using difference_type = std::ptrdiff_t;
  using pointer = const unsigned*;
  using reference = unsigned;

  explicit CountingIterator(unsigned value) : value_(value) {}
  unsigned operator*() const { return value_; }
  CountingIterator& operator++() {
    ++value_;
    return *this;
  }
  CountingIterator operator++(int) { return CountingIterator(value_++); }
  bool operator==(const CountingIterator& other) const { return value_ == other.value_; }
  bool operator!=(const CountingIterator& other) const { return value_ != other.value_; }

 private:
  unsigned value_;
};

class PlyGeodeReader {
 public:
  PlyGeodeReader(const BPath& path, bool calcGlobalOffset, const osg::Vec4ub* backupColor, bool applyGlobalOffset,
                 const Eigen::Vector3d* extraOffset)
      : path_(path),
        calcGlobalOffset_(calcGlobalOffset),
        backupColor_(backupColor),
        applyGlobalOffset_(applyGlobalOffset),
        extraOffset_(extraOffset) {}

  osg::ref_ptr<osg::Geode> read() {
    std::error_code error;
    if (std::filesystem::exists(path_, error) && !std::filesystem::is_regular_file(path_, error)) {
      LOG_ERROR("Can not read " << quotedPathForLog(path_) << ": not a regular file");
      return nullptr;
    }
    ply::PlyFile file;
    if (!file.open(path_)) {
      LOG_ERROR("Can not read " << quotedPathForLog(path_) << " as a PLY file");
      return nullptr;
    }
    hasOffsetComment_ = readPlyOffsetComment(file.getComments(), fileOffset_);
    const bool swapped = file.recordSwapped();
    while (file.hasMoreElements()) {
      bool streamed = false;
      std::shared_ptr<ply::Element> element =
          file.readElement(true, [&](const ply::Element& declared) -> ply::PlyFile::RecordVisitor {
            if (declared.name != "vertex" || swapped) return nullptr;
            streamed = prepareStreamedVertices(declared);
            if (!streamed) return nullptr;
            return [this](const char* records, size_t count) { readVertexRecords(records, count); };
          });
      if (!element) break;
      if (streamed)
        finishStreamedVertices();
      else if (element->name == "vertex")
        readVertices(*element);
      else if (element->name == "face")
        readFaces(element);
    }
    file.close();

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geode->addDrawable(geometry);
    const size_t n = vertices_->size();
    geometry->setVertexArray(vertices_);
    if (colors_->size() != n && backupColor_) colors_->resize(n, *backupColor_);
    if (colors_->size() == n && n > 0) geometry->setColorArray(colors_, osg::Array::BIND_PER_VERTEX);
    if (normals_->size() == n && n > 0) geometry->setNormalArray(normals_, osg::Array::BIND_PER_VERTEX);
    const bool facesLoaded = addTriangles(*geometry);
    warnSkippedNonFiniteVertices(path_, skippedVertices_, skippedFaces_);
    if (!facesLoaded) {
      osg::ref_ptr<osg::DrawElementsUInt> points = new osg::DrawElementsUInt(GL_POINTS);
      reserveOnHugePages(*points, n);
      points->insert(points->end(), CountingIterator(0), CountingIterator(unsigned(n)));
      geometry->addPrimitiveSet(points);
    }
    geometry->dirtyBound();

    if (newWorldOffset_) pointCloudHost().setGlobalOffset(*newWorldOffset_);
    LOG_INFO("Loaded ply: " << quotedPathForLog(path_));
    return geode;
  }

 private:
  // The world offset as this file leaves it so far: the one it sets, else
  // the program's.
  Eigen::Vector3d worldOffset() const { return newWorldOffset_ ? *newWorldOffset_ : globalOffsetOrZero(); }

  void readVertices(ply::Element& element) {
    const int xType = element.getPropertyType("x");
    if (xType == ply::Float) {
      const std::vector<float>& x = element.get<float>("x");
      const std::vector<float>& y = element.get<float>("y");
      const std::vector<float>& z = element.get<float>("z");
      const size_t n = x.size();
      markNonFinite(x, y, z);
      osg::Vec3f shift(0, 0, 0);
      if (calcGlobalOffset_) {
        if (n > skippedInElement_) newWorldOffset_ = fileOffset_;
      } else {
        const Eigen::Vector3f s = (fileOffset_ - worldOffset()).cast<float>();
        shift.set(s.x(), s.y(), s.z());
      }
      vertices_->clear();
      reserveOnHugePages(*vertices_, n);
      for (size_t i = 0; i < n; ++i) vertices_->push_back(osg::Vec3f(x[i] + shift.x(), y[i] + shift.y(), z[i] + shift.z()));
    } else if (xType == ply::Double) {
      const std::vector<double>& x = element.get<double>("x");
      const std::vector<double>& y = element.get<double>("y");
      const std::vector<double>& z = element.get<double>("z");
      const size_t n = x.size();
      markNonFinite(x, y, z);
      if (calcGlobalOffset_ && n > skippedInElement_) {
        double sumX = 0, sumY = 0;
        for (size_t i = 0; i < n; ++i) {
          if (!keeps(i)) continue;
          sumX += fileOffset_.x() + x[i];
          sumY += fileOffset_.y() + y[i];
        }
        const double kept = double(n - skippedInElement_);
        newWorldOffset_ = Eigen::Vector3d(sumX / kept, sumY / kept, 0);
      }
      Eigen::Vector3d shift = Eigen::Vector3d::Zero();
      if (hasOffsetComment_)
        shift = fileOffset_ - worldOffset();
      else if (applyGlobalOffset_)
        shift = -worldOffset();
      if (extraOffset_) shift += *extraOffset_;
      vertices_->clear();
      reserveOnHugePages(*vertices_, n);
      for (size_t i = 0; i < n; ++i)
        vertices_->push_back(osg::Vec3f(float(x[i] + shift.x()), float(y[i] + shift.y()), float(z[i] + shift.z())));
    }

    // Colour sources from the lowest to the highest priority.
    if (element.getPropertyType("diffuse_red") == ply::Float) fillColors<float>(element, "diffuse_", *colors_);
    if (element.getPropertyType("red") == ply::Float) fillColors<float>(element, "", *colors_);
    if (element.getPropertyType("diffuse_red") == ply::UChar) fillColors<uint8_t>(element, "diffuse_", *colors_);
    if (element.getPropertyType("red") == ply::UChar) fillColors<uint8_t>(element, "", *colors_);

    if (element.getPropertyType("nx") == ply::Float) {
      const std::vector<float>& nx = element.get<float>("nx");
      const std::vector<float>& ny = element.get<float>("ny");
      const std::vector<float>& nz = element.get<float>("nz");
      normals_->clear();
      normals_->reserve(nx.size());
      for (size_t i = 0; i < nx.size(); ++i) normals_->push_back(osg::Vec3f(nx[i], ny[i], nz[i]));
    }
    dropSkippedVertices(vertices_->size());
  }

  // Vertices with a NaN or infinite coordinate are left out (one WARN for
  // the file): they would carry the world offset and every bound with them.
  template <class T>
  void markNonFinite(const std::vector<T>& x, const std::vector<T>& y, const std::vector<T>& z) {
    const size_t n = x.size();
    keep_.clear();
    skippedInElement_ = 0;
    for (size_t i = 0; i < n; ++i) {
      if (std::isfinite(x[i]) && std::isfinite(y[i]) && std::isfinite(z[i])) continue;
      if (keep_.empty()) keep_.assign(n, 1);
      keep_[i] = 0;
      ++skippedInElement_;
    }
  }
  bool keeps(size_t i) const { return keep_.empty() || keep_[i]; }

  // Compacts the vertex, colour and normal arrays of the last vertex element
  // (each when it has one entry per vertex) and notes where every vertex
  // went, for the faces.
  void dropSkippedVertices(size_t n) {
    newIndex_.clear();
    fileVertexCount_ = n;
    if (keep_.empty()) return;
    newIndex_.assign(n, kSkipped);
    uint32_t kept = 0;
    for (size_t i = 0; i < n; ++i)
      if (keep_[i]) newIndex_[i] = kept++;
    const auto compact = [this, n](auto& array) {
      if (array.size() != n) return;
      size_t to = 0;
      for (size_t i = 0; i < n; ++i)
        if (keep_[i]) array[to++] = array[i];
      array.resize(to);
    };
    compact(*vertices_);
    compact(*colors_);
    compact(*normals_);
    skippedVertices_ += skippedInElement_;
    keep_.clear();
  }

  // The common binary vertex record (float x, y and z; optionally uchar red,
  // green and blue; optionally float nx, ny and nz; other scalar properties
  // passed over) is decoded straight from the file's records into the
  // arrays, as readVertices would fill them, without storing the element's
  // columns first. False for any other layout, which readVertices takes.
  bool prepareStreamedVertices(const ply::Element& element) {
    const auto has = [&](const char* name) { return element.hasProperty(name); };
    const auto typeIs = [&](const char* name, int type) { return element.getPropertyType(name) == type; };
    if (!typeIs("x", ply::Float) || !typeIs("y", ply::Float) || !typeIs("z", ply::Float)) return false;
    if (has("diffuse_red") || has("diffuse_green") || has("diffuse_blue")) return false;
    const bool colors = has("red") || has("green") || has("blue");
    if (colors && !(typeIs("red", ply::UChar) && typeIs("green", ply::UChar) && typeIs("blue", ply::UChar)))
      return false;
    const bool normals = has("nx");
    if (normals && !(typeIs("nx", ply::Float) && typeIs("ny", ply::Float) && typeIs("nz", ply::Float))) return false;

    std::map<std::string, size_t> offsets;
    size_t offset = 0;
    for (size_t i = 0; i < element.propertyNames.size(); ++i) {
      offsets[element.propertyNames[i]] = offset;
      offset += size_t(ply::typeWidth(element.propertyTypes[i]));
    }
    stream_ = StreamedVertex{};
    stream_.recordBytes = offset;
    stream_.position = {offsets["x"], offsets["y"], offsets["z"]};
    stream_.colors = colors;
    if (colors) stream_.color = {offsets["red"], offsets["green"], offsets["blue"]};
    stream_.normals = normals;
    if (normals) stream_.normal = {offsets["nx"], offsets["ny"], offsets["nz"]};

    const size_t n = size_t(element.count);
    offsetBeforeStream_ = newWorldOffset_;
    if (calcGlobalOffset_) {
      if (n > 0) newWorldOffset_ = fileOffset_;
    } else {
      const Eigen::Vector3f shift = (fileOffset_ - worldOffset()).cast<float>();
      stream_.shift.set(shift.x(), shift.y(), shift.z());
    }
    // Room for all records; they are appended block by block.
    vertices_->clear();
    reserveOnHugePages(*vertices_, n);
    colors_->clear();
    if (colors) reserveOnHugePages(*colors_, n);
    normals_->clear();
    if (normals) reserveOnHugePages(*normals_, n);
    return true;
  }

  // The streamed records skip the column store, so vertices that are not
  // finite are found in the arrays once the element is read.
  void finishStreamedVertices() {
    const size_t n = vertices_->size();
    keep_.clear();
    skippedInElement_ = 0;
    for (size_t i = 0; i < n; ++i) {
      const osg::Vec3f& v = (*vertices_)[i];
      if (std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z())) continue;
      if (keep_.empty()) keep_.assign(n, 1);
      keep_[i] = 0;
      ++skippedInElement_;
    }
    if (calcGlobalOffset_ && n > 0 && skippedInElement_ == n) newWorldOffset_ = offsetBeforeStream_;
    dropSkippedVertices(n);
  }

  void readVertexRecords(const char* records, size_t count) {
    const StreamedVertex& s = stream_;
    const auto floatAt = [](const char* record, size_t offset) {
      float value;
      std::memcpy(&value, record + offset, sizeof value);
      return value;
    };
    appendRecords(*vertices_, records, count, s.recordBytes, [&](const char* record) {
      return osg::Vec3f(floatAt(record, s.position[0]) + s.shift.x(), floatAt(record, s.position[1]) + s.shift.y(),
                        floatAt(record, s.position[2]) + s.shift.z());
    });
    if (s.colors)
      appendRecords(*colors_, records, count, s.recordBytes, [&](const char* record) {
        return osg::Vec4ub(uint8_t(record[s.color[0]]), uint8_t(record[s.color[1]]), uint8_t(record[s.color[2]]),
                           255);
      });
    if (s.normals)
      appendRecords(*normals_, records, count, s.recordBytes, [&](const char* record) {
        return osg::Vec3f(floatAt(record, s.normal[0]), floatAt(record, s.normal[1]), floatAt(record, s.normal[2]));
      });
  }

  // Face indices of any integral type; lists of another type fail with the
  // library's typed-access error.
  void readFaces(const std::shared_ptr<ply::Element>& element) {
    const char* name = element->hasProperty("vertex_indices") ? "vertex_indices"
                       : element->hasProperty("vertex_index") ? "vertex_index"
                                                               : nullptr;
    if (!name) return;
    const int type = element->getPropertyType(name);
    if (!ply::isIntegralType(type)) element->getList<int>(name);  // throws
    bool hasFaces = false;
    ply::visitType(type, [&](auto tag) {
      if constexpr (std::is_integral_v<decltype(tag)>) hasFaces = !element->getList<decltype(tag)>(name).empty();
    });
    if (hasFaces) faceLists_.push_back({element, name, type});
  }

  // One triangle set per face list, fans for faces of more than three
  // corners; faces with fewer corners or a corner outside the file's
  // vertices are dropped, with one WARN, and so are faces on a skipped
  // vertex. True when a triangle was added.
  bool addTriangles(osg::Geometry& geometry) {
    bool added = false;
    size_t dropped = 0;
    for (const FaceList& list : faceLists_) {
      osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
      ply::visitType(list.type, [&](auto tag) {
        if constexpr (std::is_integral_v<decltype(tag)>)
          addFaces(list.element->getList<decltype(tag)>(list.name), *triangles, dropped);
      });
      if (triangles->empty()) continue;
      geometry.addPrimitiveSet(triangles);
      added = true;
    }
    if (dropped > 0)
      LOG_WARN("Dropped " << dropped << " faces of " << quotedPathForLog(path_)
                          << " with fewer than three corners or a corner outside the " << fileVertexCount_
                          << " vertices");
    return added;
  }

  template <class T>
  void addFaces(const ply::ListColumn<T>& faces, osg::DrawElementsUInt& triangles, size_t& dropped) {
    // Sized for the fans of all faces, never for more (millions of empty
    // faces make no triangle).
    size_t corners3 = 0;
    for (size_t f = 0; f < faces.size(); ++f) corners3 += faces[f].size() >= 3 ? 3 * (faces[f].size() - 2) : 0;
    triangles.reserve(triangles.size() + corners3);
    std::vector<unsigned> corners;
    for (size_t f = 0; f < faces.size(); ++f) {
      const ply::ListItems<T> face = faces[f];
      bool inside = face.size() >= 3;
      bool onSkipped = false;
      corners.clear();
      for (T index : face) {
        const int64_t value = int64_t(index);
        inside = inside && value >= 0 && uint64_t(value) < fileVertexCount_;
        if (!inside) break;
        const uint32_t corner = newIndex_.empty() ? uint32_t(value) : newIndex_[size_t(value)];
        onSkipped = onSkipped || corner == kSkipped;
        corners.push_back(corner);
      }
      if (!inside) {
        ++dropped;
        continue;
      }
      if (onSkipped) {
        ++skippedFaces_;
        continue;
      }
      for (size_t k = 1; k + 1 < corners.size(); ++k) {
        triangles.push_back(corners[0]);
        triangles.push_back(corners[k]);
        triangles.push_back(corners[k + 1]);
      }
    }
  }

  struct FaceList {
    std::shared_ptr<ply::Element> element;  // keeps the lists alive
    const char* name;
    int type;  // an integral item type
  };

  static constexpr uint32_t kSkipped = std::numeric_limits<uint32_t>::max();

  const BPath& path_;
  const bool calcGlobalOffset_;
  const osg::Vec4ub* backupColor_;
  const bool applyGlobalOffset_;
  const Eigen::Vector3d* extraOffset_;

  Eigen::Vector3d fileOffset_ = Eigen::Vector3d::Zero();
  bool hasOffsetComment_ = false;
  std::optional<Eigen::Vector3d> newWorldOffset_;
  osg::ref_ptr<osg::Vec3Array> vertices_ = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec4ubArray> colors_ = new osg::Vec4ubArray;
  osg::ref_ptr<osg::Vec3Array> normals_ = new osg::Vec3Array;
  std::vector<FaceList> faceLists_;
  // Vertices with a coordinate that is not finite.
  std::vector<char> keep_;      // per vertex of the element read last; empty: all kept
  size_t skippedInElement_ = 0;
  std::vector<uint32_t> newIndex_;  // file vertex -> kept vertex or kSkipped; empty: the same
  size_t fileVertexCount_ = 0;
  size_t skippedVertices_ = 0;
  size_t skippedFaces_ = 0;

  // Where the streamed vertex record keeps its values.
  struct StreamedVertex {
    size_t recordBytes = 0;
    std::array<size_t, 3> position{};
    bool colors = false;
    std::array<size_t, 3> color{};
    bool normals = false;
    std::array<size_t, 3> normal{};
    osg::Vec3f shift{0, 0, 0};
  };
  StreamedVertex stream_;
  std::optional<Eigen::Vector3d> offsetBeforeStream_;  // restored when no streamed vertex is finite
};

}  // namespace

osg::ref_ptr<osg::Geode> readPlyGeode(const BPath& path, bool calcGlobalOffset, const osg::Vec4ub* backupColor,
                                      bool applyGlobalOffset, const Eigen::Vector3d* extraOffset) {
  try {
    return PlyGeodeReader(path, calcGlobalOffset, backupColor, applyGlobalOffset, extraOffset).read();
  } catch (const ply::Exception& e) {
    LOG_ERROR("Reading " << quotedPathForLog(path) << ": " << e.what());
  } catch (const std::bad_alloc&) {
    LOG_ERROR("Not enough memory to read " << quotedPathForLog(path));
  } catch (const std::length_error&) {
    LOG_ERROR("Not enough memory to read " << quotedPathForLog(path));
  }
  return nullptr;
}

bool readPlyOffsetComment(const std::vector<std::string>& comments, Eigen::Vector3d& offset) {
  for (const std::string& comment : comments) {
    std::vector<std::string_view> tokens;
    const std::string_view text(comment);
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
      const size_t begin = i;
      while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != ',') ++i;
      if (i > begin) tokens.push_back(text.substr(begin, i - begin));
    }
    if (tokens.size() != 5 || tokens[1] != "offset") continue;
    const Eigen::Vector3d found(leadingDouble(tokens[2]), leadingDouble(tokens[3]), leadingDouble(tokens[4]));
    if (!found.allFinite()) {
      LOG_WARN("Ignored the PLY offset comment \"" << comment << "\": a number is not finite");
      continue;
    }
    offset = found;
    LOG_INFO("Ply Offset = " << formatFullCoordinates(offset));
    return true;
  }
  return false;
}
