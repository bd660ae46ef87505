// Two-camera stereo: two posed photos rectified, matched at half size by the
// semi-global block matcher, reprojected to 3D and shown as a point layer.

#include "batch/Batch.h"
#include "batch/StereoMatcherSettings.h"
#include "batch/StereoPointCollection.h"
#include "camera/ImageFile.h"
#include "camera/ImageHelpers.h"
#include "camera/Intrinsics.h"
#include "camera/SceneCamera.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/Timer.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudHost.h"
#include "scene/Scene.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core/eigen.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kDownScaleFactor = 2;

// The camera matrix of the photo halved: K / 2 with the last element 1.
cv::Mat halvedCameraMatrix(const cv::Mat& k) {
  cv::Mat halved = k / 2.0;
  halved.at<double>(2, 2) = 1.0;
  return halved;
}

void warnWithPaths(const char* message, const BPath& leftPath, const BPath& rightPath) {
  LOG_WARN(message);
  LOG_WARN(quotedPathForLog(leftPath));
  LOG_WARN(quotedPathForLog(rightPath));
}

}  // namespace

void Batch::doStereoFromTwoCams() {
  if (!scene) return;
  const std::shared_ptr<CameraMask> mask = scene->getSelectedCameraMask();
  std::vector<int> selected;
  if (mask)
    for (size_t i = 0; i < mask->size(); ++i)
      if ((*mask)[i]) selected.push_back(int(i));
  if (selected.size() < 2) return;
  if (selected.size() == 2) {
    LOG_INFO("doStereoFromTwoCams: Selection incides: " << selected[1] << ", " << selected[0]);
    doStereoFromTwoCams(selected[1], selected[0]);
    return;
  }
  for (size_t k = 0; k + 1 < selected.size(); ++k) doStereoFromTwoCams(selected[k + 1], selected[k]);
}

bool Batch::doStereoFromTwoCams(int rightPhoto, int leftPhoto) {
  LOG_INFO("downScaleFactor = " << kDownScaleFactor);
  Timer timer;
  if (!scene) return false;
  const std::vector<SceneCamera>& cameras = scene->cameras();
  const auto isPhoto = [&](int photo) { return photo >= 0 && size_t(photo) < cameras.size(); };
  if (!isPhoto(leftPhoto) || !isPhoto(rightPhoto)) return false;
  const SceneCamera left = cameras[size_t(leftPhoto)];
  const SceneCamera right = cameras[size_t(rightPhoto)];
  if (!left.estimated || !right.estimated) return false;
  const auto hasGroup = [&](const SceneCamera& camera) {
    return camera.intrinsicsGroup >= 0 && size_t(camera.intrinsicsGroup) < scene->intrinsicsGroups().size();
  };
  if (!hasGroup(left) || !hasGroup(right)) {
    LOG_WARN("Stereo: a photo has no lens group");
    return false;
  }

  // Each camera with its own group's refined intrinsics (one group: both
  // the same).
  const Intrinsics leftIntrinsics = scene->getCameraIntrinsics(size_t(leftPhoto), true);
  const Intrinsics rightIntrinsics = scene->getCameraIntrinsics(size_t(rightPhoto), true);
  const cv::Mat k1 = leftIntrinsics.getCvK(), d1 = leftIntrinsics.getCvDistortion();
  const cv::Mat k2 = rightIntrinsics.getCvK(), d2 = rightIntrinsics.getCvDistortion();
  const cv::Size size(leftIntrinsics.width, leftIntrinsics.height);

  // x_R = rotation * x_L + translation.
  const Eigen::Matrix3d rotation = right.rotation * left.rotation.transpose();
  const Eigen::Vector3d translation = right.translation - rotation * left.translation;
  LOG_INFO("r1 = " << left.rotation);
  LOG_INFO("r2 = " << right.rotation);
  LOG_INFO("r = " << rotation);
  LOG_INFO("t = " << translation);
  cv::Mat rotationCv, translationCv;
  cv::eigen2cv(rotation, rotationCv);
  cv::eigen2cv(translation, translationCv);

  // The matcher searches positive disparities only, which holds when the
  // right camera lies on the positive side of the left one along the
  // rectified baseline (its projection's translation term negative). A pair
  // given the other way round would match nothing sound: it is matched with
  // the two photos exchanged.
  {
    cv::Mat r1, r2, p1, p2, q;
    cv::stereoRectify(k1, d1, k2, d2, size, rotationCv, translationCv, r1, r2, p1, p2, q, cv::CALIB_ZERO_DISPARITY);
    const double baselineX = p2.at<double>(0, 3), baselineY = p2.at<double>(1, 3);
    const double alongBaseline = std::abs(baselineY) > std::abs(baselineX) ? baselineY : baselineX;
    if (alongBaseline > 0) {
      LOG_INFO("Stereo: photo " << leftPhoto << " lies right of photo " << rightPhoto
                                << " along the baseline: matching them the other way round");
      return doStereoFromTwoCams(leftPhoto, rightPhoto);
    }
  }

  const BPath leftPath = resolvePath(getImagesFolder(), left.imagePath);
  const BPath rightPath = resolvePath(getImagesFolder(), right.imagePath);
  const cv::Mat leftImage = readImageFile(leftPath, 1);
  const cv::Mat rightImage = readImageFile(rightPath, 1);
  if (leftImage.empty() || rightImage.empty()) {
    warnWithPaths("Can not load images:", leftPath, rightPath);
    return false;
  }
  if (leftImage.size() != rightImage.size() || rightIntrinsics.width != size.width ||
      rightIntrinsics.height != size.height) {
    warnWithPaths("Can not match photos of different sizes:", leftPath, rightPath);
    return false;
  }
  cv::Mat leftGrey, rightGrey;
  cv::cvtColor(leftImage, leftGrey, cv::COLOR_RGB2GRAY);
  cv::cvtColor(rightImage, rightGrey, cv::COLOR_RGB2GRAY);
  if (leftGrey.empty() || rightGrey.empty()) {
    warnWithPaths("Can not convert images to grayscale:", leftPath, rightPath);
    return false;
  }

  // Rectified at full size, then halved.
  cv::Mat r1, r2, p1, p2, q;
  cv::Rect roiLeft, roiRight;
  cv::stereoRectify(k1, d1, k2, d2, size, rotationCv, translationCv, r1, r2, p1, p2, q, cv::CALIB_ZERO_DISPARITY,
                    -1, size, &roiLeft, &roiRight);
  cv::Mat leftMap1, leftMap2, rightMap1, rightMap2;
  cv::initUndistortRectifyMap(k1, d1, r1, p1, size, CV_16SC2, leftMap1, leftMap2);
  cv::initUndistortRectifyMap(k2, d2, r2, p2, size, CV_16SC2, rightMap1, rightMap2);
  cv::Mat leftRectified, rightRectified;
  cv::remap(leftGrey, leftRectified, leftMap1, leftMap2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
  cv::remap(rightGrey, rightRectified, rightMap1, rightMap2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
  halveImage(leftRectified, leftRectified, 1);
  halveImage(rightRectified, rightRectified, 1);

  // The geometry of the halved pair replaces that of the full one.
  const cv::Size halfSize(size.width / 2, size.height / 2);
  cv::stereoRectify(halvedCameraMatrix(k1), d1, halvedCameraMatrix(k2), d2, halfSize, rotationCv, translationCv, r1,
                    r2, p1, p2, q, cv::CALIB_ZERO_DISPARITY, -1, halfSize, &roiLeft, &roiRight);
  const bool vertical = std::abs(p2.at<double>(1, 3)) > std::abs(p2.at<double>(0, 3));
  LOG_INFO((vertical ? "Vertical" : "Horizontal"));

  // The matcher works along rows: a vertical pair is matched transposed.
  cv::Mat leftInput = leftRectified, rightInput = rightRectified;
  if (vertical) {
    cv::transpose(leftRectified, leftInput);
    cv::transpose(rightRectified, rightInput);
  }
  // The images go to the project's temp folder, never into the process's
  // working folder, which may be any folder of the user's (a batch without
  // a project folder writes none).
  const BPath tempFolder = getTempFolder();
  const auto writeTempImage = [&](const char* name, const cv::Mat& image) {
    if (projectFolder.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(tempFolder, error);
    writeImageFile(tempFolder / name, image);
  };
  writeTempImage("rimg1.png", leftInput);
  writeTempImage("rimg2.png", rightInput);
  LOG_INFO("Stereo type: " << 1);

  mycv::StereoSGBM matcher = stereoMatcherFor(leftInput.cols, leftGrey.channels());
  if (matcher.numDisparities < 16) {
    LOG_WARN("Stereo: the photos are too small to match (" << leftInput.cols << " pixels across at half size)");
    return false;
  }
  cv::Mat disparity;
  matcher(leftInput, rightInput, disparity);

  cv::Mat disparity8, disparity16;
  disparity.convertTo(disparity8, CV_8U, 1.0 / 16);
  disparity.convertTo(disparity16, CV_16U, 1.0);
  writeTempImage("disp.png", disparity8);
  writeTempImage("disp16.tif", disparity16);
  disparity.convertTo(disparity, CV_32F, 1.0 / 16);
  LOG_INFO("Stereo done");
  if (vertical) cv::transpose(disparity, disparity);

  cv::Mat xyz;
  cv::reprojectImageTo3D(disparity, xyz, q, true, CV_32F);
  std::vector<Eigen::Vector3d> points;
  std::vector<osg::Vec4ub> colors;
  collectStereoPoints(disparity, roiLeft, roiRight, vertical, xyz, points, leftRectified, rightRectified, colors);

  if (r1.type() == CV_64F) {
    LOG_INFO("R1 is double");
  } else {
    LOG_INFO("R1 is not double!");
  }
  Eigen::Matrix3d rectification;
  cv::cv2eigen(r1, rectification);
  // Rectified left-camera frame to the scene's frame.
  const Eigen::Matrix3d sceneFromRectified = (rectification * left.rotation).transpose();
  const Eigen::Vector3d centre = left.getCentre();
  for (Eigen::Vector3d& point : points) point = centre + sceneFromRectified * point;

  const std::shared_ptr<LayerPointCloud> layer = pointCloudHost().createPointCloudLayer("Stereo", true, true);
  layer->setVertices(std::move(points), std::move(colors));
  LOG_INFO("stereo done");
  LOG_INFO("Stereo time: " << timer.elapsed());
  return true;
}
