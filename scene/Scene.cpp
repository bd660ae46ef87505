/*
 * Implements the Scene's basic queries and edits: copying and clearing, camera counts, masks and
 * index lists, intrinsics and image-type lookups, camera centres and projection, camera
 * connectivity and pair residuals, tie-point colours and deleting tie points or cameras. Most
 * queries make one pass over every tie point's views and skip any view whose camera index is
 * beyond the camera list. Deletions compact a list through eraseIndices, which shifts later
 * indices down. For this reason deleteCameras refuses while tie points exist. Editing methods set
 * modified_, and read-only queries never touch it.
 */
#include "scene/Scene.h"

#include "camera/DistortedProjection.h"
#include "camera/V3DCameraConversion.h"
#include "core/Log.h"
#include "core/StringConversions.h"
#include "scene/ImageTypes.h"
#include "scene/SceneHost.h"

#include <algorithm>
#include <sstream>

namespace {

// Erases the listed elements (sorted copy, repeats and indices beyond the
// list ignored), keeping the order of the rest.
template <class T>
void eraseIndices(std::vector<T>& list, std::vector<size_t> indices) {
  // `indices` is a copy, so sorting and de-duplicating it leave the caller's list alone. Sorted
  // order lets one pass step `next` forward, and an index beyond the list never equals any i, so
  // it is ignored.
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  size_t next = 0;  // next listed index to drop
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (next < indices.size() && indices[next] == i) {
      ++next;
      continue;
    }
    // Example: {A, B, C, D} with indices {1} keeps A in place, skips B, moves C to 1 and D to 2,
    // then resizes to 3.
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.resize(kept);
}

}  // namespace

Scene::Scene() : imageTypes_(defaultImageTypes()) {}

// --- Copying and clearing -----------------------------------------------------

void Scene::copyCamerasFrom(const Scene& other) {
  // Copying from itself would change nothing, so the shift and the copies are skipped.
  if (this == &other) return;
  if (other.offset_ != offset_) {
    // Keeps world positions fixed: stored + old offset = stored' + new offset, so each point moves
    // by old minus new. With old (100, 0, 0) and new (90, 0, 0), a point moves by +10 in x.
    const Eigen::Vector3d shift = offset_ - other.offset_;
    for (TiePoint& point : tiePoints_) point.position += shift;
  }
  offset_ = other.offset_;
  intrinsics_ = other.intrinsics_;
  frame_ = other.frame_;
  cameras_ = other.cameras_;
}

void Scene::clearScene() {
  // Only the estimated flag is cleared; poses stay so a later run can start from them.
  for (SceneCamera& camera : cameras_) camera.estimated = false;
  tiePoints_.clear();
  sfmDone_ = false;
  modified_ = true;
}

void Scene::clearAll() {
  cameras_.clear();
  tiePoints_.clear();
  intrinsics_.clear();
  sfmDone_ = false;
  modified_ = true;
}

void Scene::resetIntrinsicsToInitial() {
  // Overwrites the refined intrinsics with the initial ones in every group.
  for (CameraIntrinsics& group : intrinsics_) group.intrinsics = group.initIntrinsics;
}

// --- Counting and lists -----------------------------------------------------------

size_t Scene::getNumEstimatedCameras() const {
  return size_t(std::count_if(cameras_.begin(), cameras_.end(), [](const SceneCamera& c) { return c.estimated; }));
}

CameraMask Scene::getRegisteredCameraMask() const {
  CameraMask seen(cameras_.size(), false);
  for (const TiePoint& point : tiePoints_)
    for (const TiePointView& view : point.views)
      if (view.camera < seen.size()) seen[view.camera] = true;
  // A camera counts as registered only if it is estimated and also seen by at least one tie-point
  // view.
  for (size_t c = 0; c < cameras_.size(); ++c) seen[c] = seen[c] && cameras_[c].estimated;
  return seen;
}

size_t Scene::getNumRegisteredCameras() const {
  const CameraMask registered = getRegisteredCameraMask();
  return size_t(std::count(registered.begin(), registered.end(), true));
}

size_t Scene::getNumCamerasWithLocationEstimate() const {
  return size_t(std::count_if(cameras_.begin(), cameras_.end(),
                              [](const SceneCamera& c) { return c.hasInitLocationEstimate; }));
}

void Scene::getEstimatedCameraIndices(std::vector<size_t>& out) const { getEstimatedCameraIndicesInSet(out, nullptr); }

void Scene::getEstimatedCameraIndicesInSet(std::vector<size_t>& out, const CameraMask* mask) const {
  out.clear();
  for (size_t i = 0; i < cameras_.size(); ++i) {
    if (!cameras_[i].estimated) continue;
    // With a mask shorter than the camera list, cameras past its end count as not set.
    if (mask && (i >= mask->size() || !(*mask)[i])) continue;
    out.push_back(i);
  }
}

void Scene::makeEstimatedCameraIndexMap(std::vector<size_t>& out) const {
  // The camera count marks a camera that is not estimated. Estimated flags {T, F, T} give {0, 3,
  // 1}.
  out.assign(cameras_.size(), cameras_.size());
  size_t next = 0;
  for (size_t i = 0; i < cameras_.size(); ++i)
    if (cameras_[i].estimated) out[i] = next++;
}

CameraMask Scene::getEstimatedCameraMask() const {
  CameraMask mask(cameras_.size());
  for (size_t i = 0; i < cameras_.size(); ++i) mask[i] = cameras_[i].estimated;
  return mask;
}

std::shared_ptr<CameraMask> Scene::getSelectedCameraMask() const {
  auto mask = std::make_shared<CameraMask>(cameras_.size());
  for (size_t i = 0; i < cameras_.size(); ++i) (*mask)[i] = cameras_[i].selected;
  return mask;
}

size_t Scene::countSelectedCameras() const {
  return size_t(std::count_if(cameras_.begin(), cameras_.end(), [](const SceneCamera& c) { return c.selected; }));
}

void Scene::getCamerasByIntrinsicsGroup(std::vector<std::vector<int>>& out) const {
  out.assign(intrinsics_.size(), {});
  for (size_t i = 0; i < cameras_.size(); ++i) {
    const int group = cameras_[i].intrinsicsGroup;
    if (group < 0) continue;
    // A group index beyond the groups grows the list rather than failing. A group in between keeps
    // an empty list.
    if (size_t(group) >= out.size()) out.resize(size_t(group) + 1);
    out[size_t(group)].push_back(int(i));
  }
}

size_t Scene::getEstimatedCamerasByIntrinsicsGroup(std::vector<std::vector<int>>& out) const {
  out.assign(intrinsics_.size(), {});
  size_t longest = 0;
  for (size_t i = 0; i < cameras_.size(); ++i) {
    const int group = cameras_[i].intrinsicsGroup;
    if (!cameras_[i].estimated || group < 0) continue;
    if (size_t(group) >= out.size()) out.resize(size_t(group) + 1);
    out[size_t(group)].push_back(int(i));
    // `longest` is checked after each push, so it ends as the size of the largest list.
    longest = std::max(longest, out[size_t(group)].size());
  }
  return longest;
}

void Scene::getUsedImageTypes(std::set<int>& out) const {
  out.clear();
  for (const SceneCamera& camera : cameras_) out.insert(camera.imageType);
}

void Scene::getImageFilenames(std::vector<BPath>& out) const {
  out.clear();
  for (const SceneCamera& camera : cameras_) out.push_back(camera.imagePath);
}

// --- Intrinsics and image types -------------------------------------------------------

Intrinsics Scene::getCameraIntrinsics(size_t camera, bool refined) const {
  // Neither the camera index nor its group index is checked, so both must be valid.
  const CameraIntrinsics& group = intrinsics_[size_t(cameras_[camera].intrinsicsGroup)];
  return refined ? group.intrinsics : group.initIntrinsics;
}

Eigen::Vector4d Scene::getCameraDistortion(int camera) const {
  return intrinsics_[size_t(cameras_[size_t(camera)].intrinsicsGroup)].intrinsics.getDistortion();
}

std::string Scene::getImageType(int index) const {
  if (index < 0 || size_t(index) >= imageTypes_.size()) {
    LOG_WARN("ImageTypeIndex out of bounds: " << index << " of " << imageTypes_.size());
    return fallbackImageType;
  }
  return imageTypes_[size_t(index)];
}

std::string Scene::getCameraImageType(size_t camera) const { return getImageType(cameras_[camera].imageType); }

int Scene::findImageType(const std::string& name) const {
  const auto found = std::find(imageTypes_.begin(), imageTypes_.end(), name);
  return found == imageTypes_.end() ? -1 : int(found - imageTypes_.begin());
}

void Scene::scaleImageSize(double factor) {
  for (CameraIntrinsics& group : intrinsics_) group.scale(factor);
  for (SceneCamera& camera : cameras_) {
    // Multiplying and then converting to int truncates: width 1001 with factor 0.5 becomes 500.
    camera.imageWidth = int(camera.imageWidth * factor);
    camera.imageHeight = int(camera.imageHeight * factor);
  }
  modified_ = true;
}

void Scene::logIntrinsics() const {
  // Returns early when INFO is not logged, so the intrinsics are never formatted into text.
  if (currentLogLevel > int(LogLevel::Info)) return;
  const auto calLine = [](const Intrinsics& in) {
    std::ostringstream line;
    line << in;
    return line.str();
  };
  LOG_INFO("Camera intrinsics");
  for (const CameraIntrinsics& group : intrinsics_) {
    LOG_INFO("Intrinsics name: " << qStringToUtf8String(group.name));
    LOG_INFO("Initial");
    LOG_INFO(calLine(group.initIntrinsics));
    LOG_INFO("Refined");
    LOG_INFO(calLine(group.intrinsics));
  }
}

// --- Geometry -------------------------------------------------------------------------------

Eigen::Vector3d Scene::getCameraCentre(int camera) const {
  if (camera < 0 || size_t(camera) >= cameras_.size()) return Eigen::Vector3d::Zero();
  // getCentre is relative to the offset; adding offset_ gives the world position.
  return cameras_[size_t(camera)].getCentre() + offset_;
}

Eigen::Vector2d Scene::projectPoint(int camera, const Eigen::Vector3d& point, bool distort) const {
  const SceneCamera& c = cameras_[size_t(camera)];
  // The point goes to camera coordinates as R X + t, then through the group's current intrinsics.
  return intrinsics_[size_t(c.intrinsicsGroup)].intrinsics.project(c.rotation * point + c.translation, distort);
}

Eigen::Vector3d Scene::getOffsetFromWorld() const {
  const SceneHost* host = sceneHost();
  const std::optional<Eigen::Vector3d> world = host ? host->worldOffset() : std::nullopt;
  // Without a host, or with a host that has no world offset, the plain offset is returned.
  return world ? Eigen::Vector3d(offset_ - *world) : offset_;
}

void Scene::getMeanReprojectionErrors(std::vector<double>& meanError, std::vector<unsigned>& viewCount) const {
  meanError.assign(cameras_.size(), 0.0);
  viewCount.assign(cameras_.size(), 0);
  for (const TiePoint& point : tiePoints_) {
    for (const TiePointView& view : point.views) {
      if (view.camera >= cameras_.size()) continue;
      // Each view adds its distorted reprojection distance to its camera's sum. The loop below
      // divides by the view count.
      meanError[view.camera] += (projectPoint(int(view.camera), point.position, true) - view.imagePoint).norm();
      ++viewCount[view.camera];
    }
  }
  for (size_t i = 0; i < cameras_.size(); ++i)
    if (viewCount[i] > 0) meanError[i] /= viewCount[i];
}

// --- Connectivity ------------------------------------------------------------------------

void Scene::getCamerasSharingPoints(size_t camera, CameraMask& out, bool includeSelf) const {
  out.assign(cameras_.size(), false);
  // The camera's own bit is set only when it lies in the list.
  if (includeSelf && camera < out.size()) out[camera] = true;
  for (const TiePoint& point : tiePoints_) {
    // Only tie points that include `camera` link other cameras to it.
    if (!point.hasCamera(camera)) continue;
    for (const TiePointView& view : point.views)
      if (view.camera != camera && view.camera < cameras_.size() && cameras_[view.camera].estimated)
        out[view.camera] = true;
  }
}

void Scene::growCameraSet(const CameraMask& in, CameraMask& out, bool keepIn) const {
  if (keepIn)
    out = in;
  else
    out.assign(cameras_.size(), false);
  // Cameras beyond the end of `in` count as outside it.
  const auto isIn = [&in](size_t camera) { return camera < in.size() && in[camera]; };
  for (const TiePoint& point : tiePoints_) {
    const bool seenFromIn =
        std::any_of(point.views.begin(), point.views.end(), [&](const TiePointView& v) { return isIn(v.camera); });
    // Only tie points seen from at least one camera in `in` can add cameras to `out`.
    if (!seenFromIn) continue;
    for (const TiePointView& view : point.views)
      if (!isIn(view.camera) && view.camera < cameras_.size() && cameras_[view.camera].estimated &&
          view.camera < out.size())
        out[view.camera] = true;
  }
}

void Scene::getCameraConnectivity(std::vector<std::map<int, int>>& out) const {
  out.assign(cameras_.size(), {});
  for (const TiePoint& point : tiePoints_) {
    for (size_t i = 0; i < point.views.size(); ++i) {
      for (size_t j = i + 1; j < point.views.size(); ++j) {
        const size_t a = std::min(point.views[i].camera, point.views[j].camera);
        const size_t b = std::max(point.views[i].camera, point.views[j].camera);
        // Ordering each pair as (smaller, larger) stores it once, under the smaller camera. Two
        // views in the same camera are skipped. A point seen by cameras 4, 2 and 7 adds one each
        // to out[2][4], out[2][7] and out[4][7].
        if (a == b || b >= cameras_.size()) continue;
        ++out[a][int(b)];
      }
    }
  }
}

void Scene::getCameraPairResiduals(std::vector<std::map<int, std::vector<Eigen::Vector2d>>>& out) const {
  out.assign(cameras_.size(), {});
  // Camera matrices of the estimated cameras; the others have none.
  std::vector<V3D::CameraMatrix> matrices(cameras_.size());
  // Cameras that are not estimated keep default matrices and zero distortion. hasResidual stops
  // them being used.
  std::vector<Eigen::Vector4d> distortions(cameras_.size(), Eigen::Vector4d::Zero());
  for (size_t i = 0; i < cameras_.size(); ++i) {
    if (!cameras_[i].estimated) continue;
    const Intrinsics& in = intrinsics_[size_t(cameras_[i].intrinsicsGroup)].intrinsics;
    toV3DCameraMatrix(cameras_[i], in.getV3DK(), matrices[i]);
    distortions[i] = in.getDistortion();
  }
  const auto hasResidual = [this](const TiePointView& view) {
    return view.camera < cameras_.size() && cameras_[view.camera].estimated;
  };
  std::vector<Eigen::Vector2d> residuals;
  for (const TiePoint& point : tiePoints_) {
    const std::vector<TiePointView>& views = point.views;
    // Residuals are reset for each point. Views without a residual stay zero here but are never
    // pushed.
    residuals.assign(views.size(), Eigen::Vector2d::Zero());
    for (size_t i = 0; i < views.size(); ++i)
      if (hasResidual(views[i]))
        residuals[i] = projectPointWithDistortion(matrices[views[i].camera], distortions[views[i].camera],
                                                  point.position) -
                       views[i].imagePoint;
    for (size_t i = 0; i < views.size(); ++i) {
      for (size_t j = i + 1; j < views.size(); ++j) {
        const size_t a = views[i].camera, b = views[j].camera;
        // Each residual is pushed once for every other view of its point: with n views, a residual
        // lands under n - 1 partners. Here b may be a or a camera beyond the list, since only view
        // i's camera is checked.
        if (hasResidual(views[i])) out[a][int(b)].push_back(residuals[i]);
        if (hasResidual(views[j])) out[b][int(a)].push_back(residuals[j]);
      }
    }
  }
}

void Scene::getCameraPairMeanResiduals(std::vector<std::map<int, double>>& out) const {
  std::vector<std::map<int, std::vector<Eigen::Vector2d>>> residuals;
  getCameraPairResiduals(residuals);
  out.assign(residuals.size(), {});
  for (size_t camera = 0; camera < residuals.size(); ++camera) {
    for (const auto& [partner, list] : residuals[camera]) {
      Eigen::Vector2d sum = Eigen::Vector2d::Zero();
      for (const Eigen::Vector2d& r : list) sum += r;
      // This is the length of the mean residual vector, not the mean of the lengths. Residuals (1,
      // 0) and (-1, 0) give 0. Each list has at least one entry, because entries are created only
      // by push_back.
      out[camera][partner] = (sum / double(list.size())).norm();
    }
  }
}

// --- Tie points and cameras ------------------------------------------------------------------

void Scene::computeTiePointColour(size_t tiePoint) {
  TiePoint& point = tiePoints_[tiePoint];
  // A point without views is left alone, which also avoids dividing by zero.
  if (point.views.empty()) return;
  for (int channel = 0; channel < 3; ++channel) {
    size_t sum = 0;
    for (const TiePointView& view : point.views) sum += view.colour[size_t(channel)];
    // Integer division truncates: channel values 10 and 11 give 10.
    point.colour[size_t(channel)] = uint8_t(sum / point.views.size());
  }
}

void Scene::computeTiePointColour(size_t tiePoint, const std::vector<ImageFeaturesPtr>& features) {
  for (TiePointView& view : tiePoints_[tiePoint].views) {
    // A view whose photo has no loaded list, or whose feature is beyond that list, keeps its own
    // colour.
    if (view.camera >= features.size() || !features[view.camera]) continue;
    const ImageFeatures& list = *features[view.camera];
    if (view.feature >= list.size()) continue;
    const uint8_t* colour = list[view.feature].color;
    view.colour = {{colour[0], colour[1], colour[2]}};
  }
  computeTiePointColour(tiePoint);
}

void Scene::deleteTiePoints(const std::vector<size_t>& indices) {
  eraseIndices(tiePoints_, indices);
  modified_ = true;
}

bool Scene::deleteCameras(const std::vector<size_t>& indices) {
  // Views refer to cameras by index, and deleting cameras would shift those indices, so nothing is
  // deleted while tie points exist.
  if (!tiePoints_.empty()) return false;
  // An empty list succeeds without setting modified.
  if (indices.empty()) return true;
  eraseIndices(cameras_, indices);
  modified_ = true;
  return true;
}

void Scene::getTiePointCameras(size_t tiePoint, std::vector<size_t>& cameras) const {
  cameras.clear();
  // Cameras come back in view order; a camera that sees the point twice appears twice.
  for (const TiePointView& view : tiePoints_[tiePoint].views) cameras.push_back(view.camera);
}
