// The line layer's DXF export through GDAL/OGR's DXF driver.
#include "layers/results/LayerLines.h"

#include "camera/GdalFailureCatcher.h"
#include "camera/GdalRaster.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ReplacingFile.h"

#include <gdal.h>
#include <ogr_api.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// The driver looked up by saveDxf. kLayerName names the one layer and is also written into every
// feature's "Layer" field.
constexpr const char* kDriverName = "DXF";
constexpr const char* kLayerName = "Breakline";

// Every line as a 3-D line string into the data source's one layer; false
// after the ERROR line of the step that failed.
bool writeFeatures(GDALDatasetH dataset, const std::vector<LineArrays>& lines, const Eigen::Vector3d& offset) {
  // The layer is declared as plain line strings, but each feature carries a wkbLineString25D
  // geometry so that z is kept.
  OGRLayerH layer = GDALDatasetCreateLayer(dataset, kLayerName, nullptr, wkbLineString, nullptr);
  if (!layer) {
    LOG_ERROR("Layer creation failed.\n");
    return false;
  }
  OGRFieldDefnH field = OGR_Fld_Create("Layer", OFTString);
  OGR_Fld_SetWidth(field, 32);
  const OGRErr fieldError = OGR_L_CreateField(layer, field, TRUE);
  // OGR copies the definition into the layer, so it is destroyed at once, whether or not creation
  // succeeded.
  OGR_Fld_Destroy(field);
  if (fieldError != OGRERR_NONE) {
    LOG_ERROR("Creating Name field failed.");
    return false;
  }
  for (const LineArrays& line : lines) {
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGR_F_SetFieldString(feature, OGR_F_GetFieldIndex(feature, "Layer"), kLayerName);
    OGRGeometryH lineString = OGR_G_CreateGeometry(wkbLineString25D);
    // A line with null vertices still becomes a feature, with an empty line string.
    if (line.vertices)
      for (const osg::Vec3& v : *line.vertices)
        OGR_G_AddPoint(lineString, double(v.x()) + offset.x(), double(v.y()) + offset.y(),
                       double(v.z()) + offset.z());
    // The feature takes ownership of the line string, so destroying the feature also frees the
    // geometry.
    OGR_F_SetGeometryDirectly(feature, lineString);
    const OGRErr error = OGR_L_CreateFeature(layer, feature);
    // The feature is destroyed before the error check, so it is freed on both paths.
    OGR_F_Destroy(feature);
    if (error != OGRERR_NONE) {
      LOG_ERROR("Failed to create feature.");
      return false;
    }
  }
  return true;
}

}  // namespace

bool LayerLines::saveDxf(BPath file, const Eigen::Vector3d* offset) {
  // The drivers are registered before the lookup, so the lookup can find the DXF driver.
  registerGdalDrivers();
  GDALDriverH driver = GDALGetDriverByName(kDriverName);
  if (!driver) {
    LOG_ERROR("Can not open " << kDriverName << " driver");
    return false;
  }
  // Written under a temporary name beside the target and renamed once the
  // driver has closed it without an error.
  const std::string temporary = reserveTemporaryName(file.string(), ".dxf");
  // Collects the errors of clean-up removals, which are deliberately not reported.
  std::error_code ignored;
  if (temporary.empty()) {
    // reserveTemporaryName leaves the system's reason in errno.
    LOG_ERROR("Creation of output file failed. " << quotedPathForLog(file) << ": " << std::strerror(errno));
    return false;
  }
  // Collects the GDAL errors raised from here on. Its message adds detail to the log lines below.
  GdalFailureCatcher failures;
  GDALDatasetH dataset = GDALCreate(driver, temporary.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  if (!dataset) {
    std::filesystem::remove(temporary, ignored);
    LOG_ERROR("Creation of output file failed. " << quotedPathForLog(file)
                                                 << (failures.message().empty() ? "" : ": " + failures.message()));
    return false;
  }
  const bool written = writeFeatures(dataset, lines, offset ? *offset : Eigen::Vector3d::Zero());
  // Closing flushes the dataset, so errors raised while finishing the file are included in the
  // check that follows.
  GDALClose(dataset);
  if (!written || failures.failed()) {
    std::filesystem::remove(temporary, ignored);
    // When writeFeatures failed it has already logged its own ERROR. This message covers only a
    // GDAL failure caught after writeFeatures returned true.
    if (written) LOG_ERROR("Writing " << quotedPathForLog(file) << " failed: " << failures.message());
    return false;
  }
  std::error_code error;
  // The target is replaced only after a complete, error-free write. A failed rename removes the
  // temporary file so nothing is left behind.
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, ignored);
    LOG_ERROR("Creation of output file failed. " << quotedPathForLog(file) << ": " << error.message());
    return false;
  }
  return true;
}
