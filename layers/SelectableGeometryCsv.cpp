// Comma-separated export of a selectable layer's vertices, colours and
// labels.
#include "layers/SelectableGeometry.h"

#include "core/AsciiCase.h"
#include "core/BufferedFileWriter.h"
#include "core/Log.h"
#include "core/LogPath.h"

namespace {

// A label as a CSV field: unchanged unless it holds a separator, a quote or
// a line end, which would split or shift the row; then quoted, inner quotes
// doubled.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

void SelectableGeometry::getSaveTypes(std::vector<std::pair<QString, std::string>>& saveTypes) {
  LayerSimpleGeometry::getSaveTypes(saveTypes);
  saveTypes.emplace_back("Csv File (*.csv)", ".csv");
}

bool SelectableGeometry::saveAs(BPath filename, std::string format, Eigen::Vector3d offset) {
  if (filename.empty()) return false;
  if (equalsIgnoringCase(format, ".csv")) return saveCsv(filename, &offset);
  return LayerSimpleGeometry::saveAs(filename, format, offset);
}

bool SelectableGeometry::saveCsv(BPath filename, const Eigen::Vector3d* offset) {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices) {
    LOG_WARN("No vertices: " << quotedPathForLog(filename) << " not written");
    return false;
  }
  std::vector<const VertexLabel*> labelPerVertex;
  getLabelPerVertex(labelPerVertex);
  const osg::Vec4ubArray* colors = getColors();
  const bool haveLabels = !labels.empty();

  BufferedFileWriter writer(filename, std::ios_base::out, size_t(1) << 20);
  if (writer.hasError()) {
    LOG_ERROR("Can not create " << quotedPathForLog(filename));
    return false;
  }
  writer << "x,y,z";
  if (colors) writer << ",r,g,b";
  if (haveLabels) writer << ",label";
  writer << "\n";
  writer.numberStream().precision(18);
  const Eigen::Vector3d add = offset ? *offset : Eigen::Vector3d::Zero();
  for (size_t i = 0; i < vertices->size(); ++i) {
    const osg::Vec3& v = (*vertices)[i];
    writer << double(v.x()) + add.x() << "," << double(v.y()) + add.y() << "," << double(v.z()) + add.z();
    if (colors) {
      const osg::Vec4ub color = i < colors->size() ? (*colors)[i] : osg::Vec4ub(0, 0, 0, 255);
      writer << "," << int(color.r()) << "," << int(color.g()) << "," << int(color.b());
    }
    if (haveLabels) {
      writer << ",";
      if (i < labelPerVertex.size() && labelPerVertex[i]) {
        // Raw bytes: a line feed inside a quoted label stays as it is.
        const std::string field = csvField(labelPerVertex[i]->text);
        writer.write(field.data(), field.size());
      }
    }
    writer << "\n";
  }
  if (!writer.close()) {
    LOG_ERROR("Can not write " << quotedPathForLog(filename));
    return false;
  }
  modified = false;
  return true;
}
