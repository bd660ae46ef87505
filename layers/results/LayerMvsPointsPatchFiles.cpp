// The dense layer's patch files: the save types, the writer, the loader
// (with colours from the PLY file of the same name) and the factory the
// controller opens ".patch" files with.

#include "layers/results/LayerMvsPoints.h"

#include "core/AsciiCase.h"
#include "core/BufferedFileWriter.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "layers/LayerModelHost.h"
#include "layers/results/ResultLayersHost.h"
#include "pointcloud/PatchFileReader.h"
#include "pointcloud/PlyFiles.h"
#include "pointcloud/PointCloudHost.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

void writeImageNumbers(BufferedFileWriter& out, const std::vector<unsigned int>& numbers) {
  // Writes a count line followed by a line of space-separated numbers. For example, [3,7] gives
  // "2" then "3 7", and an empty list gives "0" then an empty line.
  out << numbers.size() << "\n";
  for (size_t k = 0; k < numbers.size(); ++k) {
    if (k > 0) out << " ";
    out << numbers[k];
  }
  out << "\n";
}

// The colours of drawable 0 of a PLY geode; null without them.
const osg::Vec4ubArray* plyColors(const osg::Geode& geode) {
  // A geode without drawables has no colours.
  if (geode.getNumDrawables() == 0) return nullptr;
  const osg::Geometry* geometry = geode.getDrawable(0)->asGeometry();
  // A drawable that is not a geometry, or a colour array of any other type than Vec4ubArray, also
  // yields null.
  return geometry ? dynamic_cast<const osg::Vec4ubArray*>(geometry->getColorArray()) : nullptr;
}

}  // namespace

void LayerMvsPoints::getSaveTypes(std::vector<std::pair<QString, std::string>>& saveTypes) {
  // Appended before the base types so that the patch format is the first one offered.
  saveTypes.emplace_back("Patch File (*.patch)", ".patch");
  LayerPointCloud::getSaveTypes(saveTypes);
}

bool LayerMvsPoints::saveAs(BPath filename, std::string format, Eigen::Vector3d offset) {
  if (filename.empty()) return false;
  // The comparison ignores case, so ".PATCH" also takes this path. The address passed points to
  // the by-value parameter, which lives for the whole call.
  if (equalsIgnoringCase(format, ".patch")) return savePatchFile(filename, &offset);
  return LayerPointCloud::saveAs(filename, format, offset);
}

bool LayerMvsPoints::savePatchFile(BPath filename, const Eigen::Vector3d* offset) {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices) return false;
  BufferedFileWriter out(filename, std::ios_base::out, size_t(1) << 20);
  if (out.hasError()) return false;  // the writer logged why

  // A null offset writes positions unshifted.
  const Eigen::Vector3d shift = offset ? *offset : Eigen::Vector3d::Zero();
  const osg::Vec3Array* normals = getNormals();
  // The colours come from mBackupColors. A null array gives an empty colour line for every record.
  const osg::Vec4ubArray* colors = mBackupColors.get();
  // Bounding by all seven lengths keeps every index below in range, and makes the count written
  // match the records that follow. For example, 100 vertices with a correlation array of 98 give
  // 98 records.
  const size_t n = std::min({vertices->size(), correlation.size(), dScale.size(), aScale.size(), avgScale.size(),
                             views.size(), badViews.size()});
  out << "PATCHES\n" << n << "\n";
  for (size_t i = 0; i < n; ++i) {
    const osg::Vec3& v = (*vertices)[i];
    out << "PATCHS\n";
    // Each float coordinate is widened and the offset added in double, so a large world offset
    // does not lose the digits that float would drop.
    out << doubleToString(double(v.x()) + shift.x(), 16) << " " << doubleToString(double(v.y()) + shift.y(), 16)
        << " " << doubleToString(double(v.z()) + shift.z(), 16) << " 1\n";
    // A normal array shorter than n gives the placeholder line for the points it does not cover.
    if (normals && i < normals->size()) {
      const osg::Vec3& normal = (*normals)[i];
      out << doubleToString(normal.x(), 8) << " " << doubleToString(normal.y(), 8) << " "
          << doubleToString(normal.z(), 8) << " 0\n";
    } else {
      out << "0 0 0 0\n";
    }
    out << correlation[i] << " " << dScale[i] << " " << aScale[i] << " " << avgScale[i] << "\n";
    writeImageNumbers(out, views[i]);
    writeImageNumbers(out, badViews[i]);
    // A point without a colour still gets its line ending at the end of the loop, so every record
    // has the same number of lines.
    if (colors && i < colors->size()) {
      const osg::Vec4ub& color = (*colors)[i];
      out << int(color.r()) << " " << int(color.g()) << " " << int(color.b());
    }
    out << "\n";
  }
  // The modified flag is cleared only after the writer has closed successfully.
  if (!out.close()) return false;  // the writer logged why; the old file stays
  modified = false;
  return true;
}

bool LayerMvsPoints::loadPatchFile(BPath filename, bool calcGlobalOffset, bool applyGlobalOffset,
                                   const Eigen::Vector3d* extraOffset) {
  osg::Vec3Array* vertices = getVertices();
  // An existing vertex array is required, because it is filled in place. Without one nothing is
  // read.
  if (!vertices) return false;
  std::vector<Eigen::Vector3d> positions;
  bool colorsRead = false;
  // The reader fills the normals, colours and six arrays directly. Positions arrive separately in
  // double so the offsets can be applied before narrowing. colorsRead reports whether the file
  // held colour lines.
  if (!readPatchFile(filename, positions, getNormals(), mBackupColors.get(), correlation, dScale, aScale, avgScale,
                     views, badViews, colorsRead))
    return false;

  const size_t n = positions.size();
  // For example, records at (10,0,z) and (20,4,z) give the world offset (15,2,0).
  if (calcGlobalOffset && n > 0) {
    double sumX = 0, sumY = 0;
    for (const Eigen::Vector3d& p : positions) {
      sumX += p.x();
      sumY += p.y();
    }
    // The offset is set before the shift is read below, so globalOffsetOrZero already returns the
    // new value.
    pointCloudHost().setGlobalOffset(Eigen::Vector3d(sumX / double(n), sumY / double(n), 0.0));
  }
  // With the offset (15,2,0) from the example, the record at (10,0,z) becomes the vertex
  // (-5,-2,z), and then extraOffset is added if given.
  Eigen::Vector3d shift = applyGlobalOffset ? Eigen::Vector3d(-globalOffsetOrZero()) : Eigen::Vector3d::Zero();
  if (extraOffset) shift += *extraOffset;
  vertices = getVertices();  // the offset change may have touched the layer
  // Sized to the record count before the loop writes each element.
  vertices->resize(n);
  for (size_t i = 0; i < n; ++i) {
    const Eigen::Vector3d p = positions[i] + shift;
    (*vertices)[i].set(float(p.x()), float(p.y()), float(p.z()));
  }
  // Selection flags, point set, attributes and everything else to n.
  ensureNElements(n);

  // The PLY fallback runs only when the file had no colour lines and a colour array exists to
  // receive the colours.
  if (!colorsRead && mBackupColors) {
    BPath plyPath = filename;
    // "scan.patch" is looked up as "scan.ply".
    plyPath.replace_extension(".ply");
    LOG_INFO("Getting patch file color from: " << quotedPathForLog(plyPath));
    std::error_code error;
    osg::ref_ptr<osg::Geode> geode;
    // The error_code overload does not throw. A missing file or a query error leaves the geode
    // null, which leads to the warning.
    if (std::filesystem::is_regular_file(plyPath, error))
      geode = readPlyGeode(plyPath, false, nullptr, applyGlobalOffset, extraOffset);
    if (!geode) {
      LOG_WARN("Can not open " << quotedPathForLog(plyPath));
    } else if (const osg::Vec4ubArray* colors = plyColors(*geode); colors && colors->size() == mBackupColors->size()) {
      mBackupColors->assign(colors->begin(), colors->end());
    } else {
      LOG_INFO("Wrong numbers of colors. " << (colors ? colors->size() : 0) << " vs " << mBackupColors->size());
    }
  }
  // Marks the changed arrays and the bound dirty and refreshes the displayed colours, so the
  // loaded data is drawn.
  if (mBackupColors) mBackupColors->dirty();
  dirtyVertices();
  dirtyNormals();
  dirtyPoints();
  dirtyBound();
  updateDisplayedColors();
  // The layer counts as unmodified even though it was just filled, because it matches the file.
  modified = false;
  return true;
}

std::shared_ptr<LayerMvsPoints> LayerMvsPoints::createFromPatchFile(BPath filename, bool calcGlobalOffset,
                                                                    bool applyGlobalOffset,
                                                                    const Eigen::Vector3d* extraOffset) {
  // The layer holds the current batch's scene weakly, takes the host's vertex-buffer setting and
  // is always editable.
  auto layer = std::make_shared<LayerMvsPoints>(resultLayersHost().currentScene(),
                                                pointCloudHost().enableVertexBuffers(), true);
  // On failure the new layer is released and the caller gets null.
  if (!layer->loadPatchFile(filename, calcGlobalOffset, applyGlobalOffset, extraOffset)) return nullptr;
  layer->setFilename(filename);
  // The flag is cleared once more after naming, so the returned layer always starts unmodified.
  layer->modified = false;
  return layer;
}
