// Fitting the batch's scene to its ground control points and its GPS
// positions, and the two reports that compare them.

#include "batch/Batch.h"
#include "batch/ProcessingStep.h"
#include "core/Log.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "georef/GroundControl.h"
#include "scene/Scene.h"

#include <algorithm>
#include <optional>

namespace {

// The rigid-align title and text serve both for missing data and for a failed alignment.
const char* const kRigidAlignTitle = "Can not rigid align";
const char* const kRigidAlignText = "You need a minimum of 3 control points which have at least 2 views each.";
const char* const kHeightAlignTitle = "Can not align to height";

// The camera's location estimate: refined when it has one, else initial.
std::optional<Eigen::Vector3d> locationEstimate(const SceneCamera& camera) {
  // A refined location is preferred over the initial estimate; a camera with neither has no
  // location.
  if (camera.hasRefinedLocation) return camera.refinedLocation;
  if (camera.hasInitLocationEstimate) return camera.initLocationEstimate;
  return std::nullopt;
}

}  // namespace

// Returns false only when refused or when the scene or control points are missing. A failed
// alignment shows the box but still returns true. saveGcpViews runs first so the alignment uses
// the current measurements, and updateSceneViews re-projects the points afterwards.
bool Batch::alignSceneToGcp() {
  if (refuseWhileStepRuns()) return false;
  if (!scene || !groundControl) {
    showWarningBox(kRigidAlignTitle, kRigidAlignText);
    return false;
  }
  saveGcpViews();
  if (!scene->alignSceneToGcp(groundControl)) showWarningBox(kRigidAlignTitle, kRigidAlignText);
  updateSceneViews();
  return true;
}

bool Batch::alignSceneHeightToGcp() {
  if (refuseWhileStepRuns()) return false;
  if (!scene || !groundControl) {
    showWarningBox(kHeightAlignTitle, "You need some control points to align to height.");
    return false;
  }
  saveGcpViews();
  // Also returns true after this box.
  if (!scene->alignSceneHeightToGcp(groundControl))
    showWarningBox(kHeightAlignTitle, "You need some control points near the scene.");
  updateSceneViews();
  return true;
}

// Runs two passes, active points first and then inactive ones. A point is skipped when it has
// fewer than two views, when its triangulation fails, or when there is no scene. The triangulation
// is scene-relative, so the offset is added before subtracting it from the surveyed position.
void Batch::calc3DGcpError() {
  if (!groundControl) {
    LOG_INFO("No ground control");
    return;
  }
  for (const bool activePass : {true, false}) {
    LOG_INFO((activePass ? "Active Control Points:" : "Inactive Control Points:"));
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    double maxError = 0;
    size_t listed = 0;
    for (const GroundControlPoint& point : groundControl->points) {
      if (point.active != activePass || point.views.size() < 2 || !scene) continue;
      const std::optional<Eigen::Vector3d> triangulated = scene->calc3DGcpError(point.views);
      if (!triangulated) continue;
      const Eigen::Vector3d difference = point.position - (*triangulated + scene->offset());
      const double error = difference.norm();
      LOG_INFO("Gcp " << point.name << ": " << vectorToString(difference, 16) << " = " << error << " meters");
      sum += difference;
      maxError = std::max(maxError, error);
      ++listed;
    }
    // A pass that listed nothing prints only its heading, with no averages.
    if (listed == 0) continue;
    // This is the mean of the signed differences, so opposite errors cancel. For example, (1,0,0)
    // and (-1,0,0) give a zero average while the maximum error is 1.
    const Eigen::Vector3d mean = sum / double(listed);
    LOG_INFO("Avg Offset: " << mean);
    LOG_INFO("Max Error (meters) = " << maxError);
  }
}

// Only estimated cameras that have a location count. Each difference is the estimated centre in
// global coordinates minus the GPS location. For example, z differences of +2 and -2 give an
// average offset of 0 and an average absolute difference of 2.
void Batch::calcAverageGpsHeightOffset() {
  if (!scene) return;
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  Eigen::Vector3d absoluteSum = Eigen::Vector3d::Zero();
  size_t count = 0;
  for (const SceneCamera& camera : scene->cameras()) {
    const std::optional<Eigen::Vector3d> location = locationEstimate(camera);
    if (!camera.estimated || !location) continue;
    const Eigen::Vector3d difference = camera.getCentre() + scene->offset() - *location;
    sum += difference;
    absoluteSum += difference.cwiseAbs();
    ++count;
  }
  if (count == 0) return;
  const Eigen::Vector3d mean = sum / double(count);
  const Eigen::Vector3d absoluteMean = absoluteSum / double(count);
  LOG_INFO("Avg Gps offset = " << mean);
  LOG_INFO("Avg Abs Gps diff = " << absoluteMean);
}

void Batch::pushPullGPSHeight() {
  if (!scene || refuseWhileStepRuns()) return;
  NumberRequest request;
  request.title = "Move GPS up by";
  request.label = "Move GPS up by";
  // Cancelling the prompt changes nothing.
  const std::optional<double> dz = promptService().askNumber(request);
  if (!dz) return;
  scene->pushPullGpsHeight(*dz);
  updateSfmLayer();
}

void Batch::alignSceneToNavigationLog() {
  if (!scene || refuseWhileStepRuns()) return;
  scene->alignSceneToNavigationLog(true);
}
