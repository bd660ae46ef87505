#include "DenseMatching.h"
#include "camera/ImageFile.h"

#include "core/Timer.h"
#include "core/WorkerPool.h"
#include "general/StereoSGBM.h"
#include "WrittenPointIndex.h"

#include <Eigen/Dense>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <optional>

namespace {

constexpr double kDegree = M_PI / 180;
// Largest relative depth difference between two depth maps that agree.
constexpr double kDepthAgreement = 0.005;
// Candidate neighbours of a reference tried in the coarse pass, nearest first.
constexpr size_t kCandidateNeighbours = 8;
// Neighbours matched at the working level.
constexpr size_t kMatchedNeighbours = 4;
// Least share of the reference a neighbour must cover in the coarse pass.
constexpr double kLeastOverlap = 0.1;
// Largest angle between the optical axes of a pair worth matching.
constexpr double kLargestAxisAngleDeg = 60;
// Points of two references closer than this share of a cell's ground size
// (and of agreeing depth) are one point. Not more: a reference fills the
// cells that earlier points miss, and those lie half a cell to a cell from
// the earlier points around them (merging at a whole cell left 85 % of the
// flight's reference cells filled instead of 93 %).
constexpr double kMergeCells = 0.25;
// Rows of cells a worker takes at a time when points are made.
constexpr int kBandCellRows = 16;

// A photo at one pyramid level with its camera at that level.
struct View {
  int imageNumber = 0;
  cv::Mat colour;  // CV_8UC3, BGR
  cv::Mat grey;    // CV_8UC1
  double focalPx = 0, cx = 0, cy = 0;
  Eigen::Matrix3d rotation;  // cameraFromWorld
  Eigen::Vector3d translation;
  Eigen::Vector3d centre;

  Eigen::Matrix3d intrinsics() const {
    Eigen::Matrix3d k;
    k << focalPx, 0, cx, 0, focalPx, cy, 0, 0, 1;
    return k;
  }
  // The camera-frame ray (z = 1) of a pixel.
  Eigen::Vector3d ray(double x, double y) const { return {(x - cx) / focalPx, (y - cy) / focalPx, 1}; }
  // Pixel and depth of a world point.
  Eigen::Vector3d project(const Eigen::Vector3d& world) const {
    const Eigen::Vector3d c = rotation * world + translation;
    return {focalPx * c.x() / c.z() + cx, focalPx * c.y() / c.z() + cy, c.z()};
  }
  Eigen::Vector3d worldPoint(double x, double y, double depth) const {
    return centre + rotation.transpose() * (ray(x, y) * depth);
  }
};

// The photo reduced 2^level times (whole 2^level blocks averaged), the
// camera moved so that x becomes (x + 0.5) / 2^level - 0.5.
View reduceView(const cv::Mat& colour, const MvsCamera& camera, int imageNumber, int level) {
  View view;
  view.imageNumber = imageNumber;
  const int scale = 1 << level;
  const int width = colour.cols / scale, height = colour.rows / scale;
  if (level == 0)
    view.colour = colour;
  else
    cv::resize(colour(cv::Rect(0, 0, width * scale, height * scale)), view.colour, cv::Size(width, height), 0, 0,
               cv::INTER_AREA);
  cv::cvtColor(view.colour, view.grey, cv::COLOR_BGR2GRAY);
  view.focalPx = camera.focalPx / scale;
  view.cx = (colour.cols / 2.0 + 0.5) / scale - 0.5;
  view.cy = (colour.rows / 2.0 + 0.5) / scale - 0.5;
  view.rotation = camera.rotation;
  view.translation = camera.translation;
  view.centre = camera.centre();
  return view;
}

cv::Matx33d toCv(const Eigen::Matrix3d& m) {
  cv::Matx33d r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r(i, j) = m(i, j);
  return r;
}

// A rectified pair: the reference's rectifying rotation and camera, and the
// disparity of the matching input (transposed when the baseline is vertical).
struct RectifiedPair {
  Eigen::Matrix3d rectFromRef;  // rotation of the reference's rectified frame
  double focalPx = 0, cx = 0, cy = 0;
  double baseline = 0;  // P2's translation term: depth = -baseline / disparity
  bool vertical = false;
  cv::Mat left, right;  // matching input, 8-bit grey
  cv::Mat rightSeen;    // CV_8U like `right`: non-zero where a whole window shows the other photo
};

// Without `images` only the geometry is made (left and right stay empty).
RectifiedPair rectify(const View& ref, const View& other, int window, bool images = true) {
  RectifiedPair pair;
  const Eigen::Matrix3d relative = other.rotation * ref.rotation.transpose();
  const Eigen::Vector3d shift = other.translation - relative * ref.translation;
  const cv::Size size = ref.grey.size();
  cv::Mat r1, r2, p1, p2, q;
  const cv::Mat noDistortion = cv::Mat::zeros(1, 5, CV_64F);
  cv::stereoRectify(cv::Mat(toCv(ref.intrinsics())), noDistortion, cv::Mat(toCv(other.intrinsics())), noDistortion,
                    size, cv::Mat(toCv(relative)), cv::Mat(cv::Vec3d(shift.x(), shift.y(), shift.z())), r1, r2, p1,
                    p2, q, cv::CALIB_ZERO_DISPARITY, -1, size);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) pair.rectFromRef(i, j) = r1.at<double>(i, j);
  pair.focalPx = p1.at<double>(0, 0);
  pair.cx = p1.at<double>(0, 2);
  pair.cy = p1.at<double>(1, 2);
  pair.vertical = std::abs(p2.at<double>(1, 3)) > std::abs(p2.at<double>(0, 3));
  pair.baseline = pair.vertical ? p2.at<double>(1, 3) : p2.at<double>(0, 3);
  if (!images) return pair;
  cv::Mat mapX, mapY, left, right;
  cv::initUndistortRectifyMap(cv::Mat(toCv(ref.intrinsics())), noDistortion, r1, p1, size, CV_32FC1, mapX, mapY);
  cv::remap(ref.grey, left, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  cv::initUndistortRectifyMap(cv::Mat(toCv(other.intrinsics())), noDistortion, r2, p2, size, CV_32FC1, mapX, mapY);
  cv::remap(other.grey, right, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  // Where the rectified other photo has no pixels the matcher still finds
  // some disparity; those matches are dropped.
  cv::Mat seen;
  cv::remap(cv::Mat(other.grey.size(), CV_8U, cv::Scalar(255)), seen, mapX, mapY, cv::INTER_NEAREST,
            cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::erode(seen, seen, cv::Mat(), cv::Point(-1, -1), window / 2 + 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  if (pair.vertical) {
    cv::transpose(left, pair.left);
    cv::transpose(right, pair.right);
    cv::transpose(seen, pair.rightSeen);
  } else {
    pair.left = left;
    pair.right = right;
    pair.rightSeen = seen;
  }
  return pair;
}

// The disparity (px) of the matching input at the rectified position of a
// reference pixel; false where there is none.
bool disparityAt(const RectifiedPair& pair, const cv::Mat& disparity, const Eigen::Vector3d& rectRay,
                 double& value) {
  double u = pair.focalPx * rectRay.x() / rectRay.z() + pair.cx;
  double v = pair.focalPx * rectRay.y() / rectRay.z() + pair.cy;
  if (pair.vertical) std::swap(u, v);
  const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
  if (x0 < 0 || y0 < 0 || x0 + 1 >= disparity.cols || y0 + 1 >= disparity.rows) return false;
  const double fx = u - x0, fy = v - y0;
  double sum = 0, weights = 0, nearest = 0;
  bool nearestValid = false;
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      const short d = disparity.at<short>(y0 + dy, x0 + dx);
      const bool valid = d != mycv::kDisparityNotUnique;
      const double w = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
      if (dx == int(fx + 0.5) && dy == int(fy + 0.5)) {
        nearestValid = valid;
        nearest = d / 16.0;
      }
      if (!valid) continue;
      sum += w * d / 16.0;
      weights += w;
    }
  }
  if (!nearestValid) return false;
  value = weights > 0.999 ? sum / weights : nearest;
  return true;
}

struct PairDepth {
  cv::Mat depth;  // CV_32F in the reference's pixels, 0 where none
  std::vector<Eigen::Vector3d> worldPoints;  // when asked for
  double overlap = 0;
  double medianAngleDeg = 0;
};

// Matches a pair and turns the disparity into depths along the reference's
// rays. minDisparity / numDisparities: the search range of the matching input.
PairDepth matchPair(mycv::StereoSGBM& matcher, const View& ref, const View& other, const RectifiedPair& pair,
                    int minDisparity, int numDisparities, int wsize, bool collect) {
  matcher.numDisparities = numDisparities;
  matcher.blockSize = wsize;
  matcher.P1 = 8 * wsize * wsize;
  matcher.P2 = 32 * wsize * wsize;
  matcher.uniquenessRatio = 10;
  matcher.maxSpeckleSize = 100;
  matcher.speckleRange = 2;
  matcher.maxLeftRightDiff = 1;
  matcher.preFilterCap = 63;
  // The search runs over [0, numDisparities) on a right image shifted by
  // minDisparity, both images padded on the left by the range so that every
  // column of the pair gets costs (the matcher computes none for columns
  // whose whole range does not fall inside the image).
  const int width = pair.left.cols, rows = pair.left.rows;
  const int pad = numDisparities;
  cv::Mat left = cv::Mat::zeros(rows, width + pad, CV_8U), right = cv::Mat::zeros(rows, width + pad, CV_8U);
  pair.left.copyTo(left(cv::Rect(pad, 0, width, rows)));
  // right'(X) = right(X - pad - minDisparity) for padded column X.
  const int from = std::max(0, pad + minDisparity), to = std::min(width + pad, width + pad + minDisparity);
  if (to > from)
    pair.right(cv::Rect(from - pad - minDisparity, 0, to - from, rows)).copyTo(right(cv::Rect(from, 0, to - from, rows)));
  matcher.minDisparity = 0;
  cv::Mat padded;
  matcher(left, right, padded);
  cv::Mat disparity = padded(cv::Rect(pad, 0, width, rows)).clone();
  for (int y = 0; y < rows; ++y) {
    short* row = disparity.ptr<short>(y);
    const uchar* seen = pair.rightSeen.ptr<uchar>(y);
    for (int x = 0; x < width; ++x) {
      if (row[x] != -16 && row[x] != mycv::kDisparityNotUnique) row[x] = short(row[x] + 16 * minDisparity);
      else row[x] = mycv::kDisparityNotUnique;
      // Left pixel x matches right pixel x - disparity.
      const int match = row[x] == mycv::kDisparityNotUnique ? -1 : int(std::lround(x - row[x] / 16.0));
      if (match < 0 || match >= width || !seen[match]) row[x] = mycv::kDisparityNotUnique;
    }
  }

  PairDepth result;
  result.depth = cv::Mat::zeros(ref.grey.size(), CV_32F);
  std::vector<double> angles;
  int valid = 0;
  for (int y = 0; y < ref.grey.rows; ++y) {
    float* row = result.depth.ptr<float>(y);
    for (int x = 0; x < ref.grey.cols; ++x) {
      const Eigen::Vector3d rectRay = pair.rectFromRef * ref.ray(x, y);
      double d = 0;
      if (!disparityAt(pair, disparity, rectRay, d) || std::abs(d) < 1e-6) continue;
      const double rectDepth = -pair.baseline / d;
      if (rectDepth <= 0) continue;
      const double depth = rectDepth / rectRay.z();
      row[x] = float(depth);
      ++valid;
      if (collect) {
        const Eigen::Vector3d world = ref.worldPoint(x, y, depth);
        result.worldPoints.push_back(world);
        const Eigen::Vector3d a = (ref.centre - world).normalized(), b = (other.centre - world).normalized();
        angles.push_back(std::acos(std::clamp(a.dot(b), -1.0, 1.0)) / kDegree);
      }
    }
  }
  result.overlap = double(valid) / double(ref.grey.total());
  if (!angles.empty()) {
    std::nth_element(angles.begin(), angles.begin() + long(angles.size() / 2), angles.end());
    result.medianAngleDeg = angles[angles.size() / 2];
  }
  return result;
}

int roundUp16(int value) { return (value + 15) / 16 * 16; }

struct Neighbour {
  size_t view = 0;
  double overlap = 0;
  int minDisparity = 0, numDisparities = 16;  // at the working level
};

// The working-level search range of a pair from the world points of the
// coarse pass; false when there are too few.
bool fineRange(const View& ref, const View& other, const std::vector<Eigen::Vector3d>& points, Neighbour& neighbour) {
  const RectifiedPair shape = rectify(ref, other, 1, false);
  std::vector<double> disparities;
  disparities.reserve(points.size());
  for (const Eigen::Vector3d& world : points) {
    const Eigen::Vector3d rect = shape.rectFromRef * (ref.rotation * world + ref.translation);
    if (rect.z() <= 0) continue;
    disparities.push_back(-shape.baseline / rect.z());
  }
  if (disparities.size() < 20) return false;
  std::sort(disparities.begin(), disparities.end());
  // The coarse pass has a few outliers; one coarse pixel is 4 pixels here.
  const double low = disparities[disparities.size() / 100], high = disparities[disparities.size() * 99 / 100];
  const double margin = 8 + 0.15 * (high - low);
  const int minD = std::max(-2000, int(std::floor(low - margin)));
  const int maxD = std::min(1990, int(std::ceil(high + margin)));
  if (maxD <= minD) return false;
  neighbour.minDisparity = minD;
  neighbour.numDisparities = std::min(roundUp16(maxD - minD), 1024);
  return true;
}

// Fuses the pair depths of a reference: per pixel the depth most of the
// pairs agree with (the first among equals), averaged over those pairs.
cv::Mat fuseDepths(const std::vector<cv::Mat>& depths, cv::Size size) {
  cv::Mat fused = cv::Mat::zeros(size, CV_32F);
  if (depths.empty()) return fused;
  std::vector<float> values(depths.size());
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      size_t n = 0;
      for (const cv::Mat& depth : depths) {
        const float value = depth.at<float>(y, x);
        if (value > 0) values[n++] = value;
      }
      if (n == 0) continue;
      size_t bestSupport = 0;
      double bestMean = 0;
      for (size_t i = 0; i < n; ++i) {
        size_t support = 0;
        double sum = 0;
        for (size_t j = 0; j < n; ++j) {
          if (std::abs(values[j] - values[i]) <= kDepthAgreement * values[i]) {
            ++support;
            sum += values[j];
          }
        }
        if (support > bestSupport) {
          bestSupport = support;
          bestMean = sum / double(support);
        }
      }
      // With several pairs, a depth only one of them found is doubtful.
      if (n >= 2 && bestSupport < 2) continue;
      fused.at<float>(y, x) = float(bestMean);
    }
  }
  return fused;
}

double bilinear(const cv::Mat& grey, double x, double y) {
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  const uchar* r0 = grey.ptr<uchar>(y0);
  const uchar* r1 = grey.ptr<uchar>(y0 + 1);
  return (1 - fy) * ((1 - fx) * r0[x0] + fx * r0[x0 + 1]) + fy * ((1 - fx) * r1[x0] + fx * r1[x0 + 1]);
}

cv::Vec3d bilinearColour(const cv::Mat& colour, double x, double y) {
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  cv::Vec3d sum(0, 0, 0);
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx) {
      const cv::Vec3b& c = colour.at<cv::Vec3b>(y0 + dy, x0 + dx);
      const double w = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
      sum += w * cv::Vec3d(c[0], c[1], c[2]);
    }
  return sum;
}

bool inside(const View& view, double x, double y, int margin) {
  return x >= margin && y >= margin && x < view.grey.cols - 1 - margin && y < view.grey.rows - 1 - margin;
}

// Normalised cross-correlation of the reference window around (x, y) with
// its image in `other` over the plane through `point` with `normal`.
double tangentPlaneNcc(const View& ref, const View& other, int x, int y, int half, const Eigen::Vector3d& point,
                       const Eigen::Vector3d& normal) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  int n = 0;
  const double planeOffset = normal.dot(point - ref.centre);
  for (int dy = -half; dy <= half; ++dy) {
    for (int dx = -half; dx <= half; ++dx) {
      const Eigen::Vector3d direction = ref.rotation.transpose() * ref.ray(x + dx, y + dy);
      const double along = normal.dot(direction);
      if (std::abs(along) < 1e-9) return -1;
      const Eigen::Vector3d world = ref.centre + direction * (planeOffset / along);
      const Eigen::Vector3d p = other.project(world);
      if (p.z() <= 0 || !inside(other, p.x(), p.y(), 0)) return -1;
      const double a = ref.grey.at<uchar>(y + dy, x + dx);
      const double b = bilinear(other.grey, p.x(), p.y());
      sa += a;
      sb += b;
      saa += a * a;
      sbb += b * b;
      sab += a * b;
      ++n;
    }
  }
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  if (va < 1e-6 * n || vb < 1e-6 * n) return 0;
  return (sab - sa * sb / n) / std::sqrt(va * vb);
}

// Fits a plane to the depth-map points of the window around (x, y): false
// with fewer than half the window's points.
bool fitPlane(const View& ref, const cv::Mat& depth, int x, int y, int half, Eigen::Vector3d& centroid,
              Eigen::Vector3d& normal) {
  std::vector<Eigen::Vector3d> points;
  for (int dy = -half; dy <= half; ++dy)
    for (int dx = -half; dx <= half; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px < 0 || py < 0 || px >= depth.cols || py >= depth.rows) continue;
      const float z = depth.at<float>(py, px);
      if (z > 0) points.push_back(ref.worldPoint(px, py, z));
    }
  const int window = (2 * half + 1) * (2 * half + 1);
  if (int(points.size()) * 2 < window || points.size() < 4) return false;
  centroid.setZero();
  for (const Eigen::Vector3d& p : points) centroid += p;
  centroid /= double(points.size());
  Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
  for (const Eigen::Vector3d& p : points) scatter += (p - centroid) * (p - centroid).transpose();
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
  normal = solver.eigenvectors().col(0);
  if (normal.dot(ref.centre - centroid) < 0) normal = -normal;
  return true;
}

// Runs job(index, worker) for every index on `workers` threads of a pool,
// each worker taking the next index when it is free.
template <class Job>
void forEachIndex(WorkerPool& pool, size_t count, const Job& job) {
  std::atomic<size_t> next{0};
  for (size_t worker = 0; worker < pool.size(); ++worker) {
    pool.schedule([&, worker] {
      for (size_t i = next++; i < count; i = next++) job(i, worker);
    });
  }
  pool.wait();
}

// Keeps OpenCV's own threads off while it lives: the workers are the only
// level of parallelism, so that a run uses as many cores as it has workers
// and no OpenCV call inside a worker competes with the other workers.
class SerialOpenCv {
 public:
  SerialOpenCv() : previous_(cv::getNumThreads()) { cv::setNumThreads(1); }
  ~SerialOpenCv() { cv::setNumThreads(previous_); }
  SerialOpenCv(const SerialOpenCv&) = delete;
  SerialOpenCv& operator=(const SerialOpenCv&) = delete;

 private:
  int previous_;
};

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum class CellOutcome { withoutDepth, owned, plane, views, correlation, angle, kept };

void countOutcome(CellOutcome outcome, DenseCellCounts& counts) {
  ++counts.cells;
  switch (outcome) {
    case CellOutcome::withoutDepth: ++counts.withoutDepth; break;
    case CellOutcome::owned: ++counts.owned; break;
    case CellOutcome::plane: ++counts.plane; break;
    case CellOutcome::views: ++counts.views; break;
    case CellOutcome::correlation: ++counts.correlation; break;
    case CellOutcome::angle: ++counts.angle; break;
    case CellOutcome::kept: ++counts.kept; break;
  }
}

// A point a reference keeps, with the pixel it was made from and its depth.
struct TestedCell {
  MvsPoint point;
  int x = 0, y = 0;
  double depth = 0;
};

// The tests of one cell of a reference against the other references' depth
// maps. Reads only; any number of workers test cells at once.
struct CellTests {
  const MmvsOptions& options;
  const std::vector<View>& views;
  const std::vector<cv::Mat>& depths;
  CellOwnership ownership;

  CellOutcome test(size_t r, const WrittenPointIndex& written, int column, int row, TestedCell& tested) const {
    const View& ref = views[r];
    const cv::Mat& depth = depths[r];
    const int cell = options.csize, half = options.wsize / 2;
    const int cx = column * cell, cy = row * cell;
    // The valid pixel nearest the cell's centre.
    int x = -1, y = -1;
    double best = 1e30;
    for (int py = cy; py < cy + cell; ++py)
      for (int px = cx; px < cx + cell; ++px) {
        if (depth.at<float>(py, px) <= 0) continue;
        const double d = std::hypot(px - (cx + (cell - 1) / 2.0), py - (cy + (cell - 1) / 2.0));
        if (d < best) {
          best = d;
          x = px;
          y = py;
        }
      }
    if (x < 0 || !inside(ref, x, y, half)) return CellOutcome::withoutDepth;
    const double z = depth.at<float>(y, x);
    if (ownership == CellOwnership::writtenPoints && written.ownsCell(column, row, depth, z, kDepthAgreement))
      return CellOutcome::owned;
    const Eigen::Vector3d point = ref.worldPoint(x, y, z);
    Eigen::Vector3d centroid, normal;
    if (!fitPlane(ref, depth, x, y, half, centroid, normal)) return CellOutcome::plane;
    if (std::abs(normal.dot(point - centroid)) > options.quad * z / ref.focalPx) return CellOutcome::plane;

    MvsPoint& result = tested.point;
    std::vector<size_t> agreeing = {r};
    double agreeingNcc = 0, allNcc = 0;
    int seeing = 0;
    bool earlier = false;
    for (size_t j = 0; j < views.size() && !earlier; ++j) {
      if (j == r) continue;
      const View& other = views[j];
      const Eigen::Vector3d p = other.project(point);
      if (p.z() <= 0 || !inside(other, p.x(), p.y(), half)) continue;
      ++seeing;
      const double ncc = tangentPlaneNcc(ref, other, x, y, half, point, normal);
      allNcc += ncc;
      const float otherDepth = depths[j].at<float>(int(std::lround(p.y())), int(std::lround(p.x())));
      if (otherDepth > 0 && std::abs(otherDepth - p.z()) <= kDepthAgreement * p.z()) {
        if (ownership == CellOwnership::earlierDepthMaps && j < r) earlier = true;
        agreeing.push_back(j);
        agreeingNcc += ncc;
        result.visibleImages.push_back(other.imageNumber);
      } else {
        result.badImages.push_back(other.imageNumber);
      }
    }
    if (earlier) return CellOutcome::owned;
    if (int(agreeing.size()) < options.minImageNum || agreeing.size() < 2) return CellOutcome::views;
    const double meanNcc = agreeingNcc / double(agreeing.size() - 1);
    if (meanNcc < options.threshold) return CellOutcome::correlation;
    double widest = 0;
    for (size_t a = 0; a < agreeing.size(); ++a)
      for (size_t b = a + 1; b < agreeing.size(); ++b) {
        const Eigen::Vector3d u = (views[agreeing[a]].centre - point).normalized();
        const Eigen::Vector3d v = (views[agreeing[b]].centre - point).normalized();
        widest = std::max(widest, std::acos(std::clamp(u.dot(v), -1.0, 1.0)) / kDegree);
      }
    if (widest < options.maxAngleDeg) return CellOutcome::angle;
    cv::Vec3d colour(0, 0, 0);
    for (size_t v : agreeing) {
      const Eigen::Vector3d p = views[v].project(point);
      colour += bilinearColour(views[v].colour, p.x(), p.y());
    }
    colour /= double(agreeing.size());
    result.position = point;
    result.normal = normal.cast<float>();
    result.colour = {std::uint8_t(std::lround(colour[2])), std::uint8_t(std::lround(colour[1])),
                     std::uint8_t(std::lround(colour[0]))};
    result.visibleImages.insert(result.visibleImages.begin(), ref.imageNumber);
    result.correlation = float(meanNcc);
    result.agreeingShare = float(double(agreeing.size()) / double(seeing + 1));
    result.widestAngleDeg = float(widest);
    result.meanCorrelation = float(allNcc / double(seeing));
    tested.x = x;
    tested.y = y;
    tested.depth = z;
    return CellOutcome::kept;
  }
};

// The points written so far as reference `ref` sees them, in writing order.
WrittenPointIndex writtenPointIndex(WorkerPool& pool, const View& ref, int cell, const std::vector<MvsPoint>& points) {
  constexpr size_t kBlock = 65536;
  const size_t blocks = (points.size() + kBlock - 1) / kBlock;
  std::vector<std::vector<WrittenPointIndex::Entry>> parts(blocks);
  forEachIndex(pool, blocks, [&](size_t b, size_t) {
    for (size_t i = b * kBlock; i < std::min(points.size(), (b + 1) * kBlock); ++i) {
      const Eigen::Vector3d p = ref.project(points[i].position);
      if (p.z() > 0) parts[b].push_back({i, p.x(), p.y(), p.z()});
    }
  });
  std::vector<WrittenPointIndex::Entry> entries;
  for (const auto& part : parts) entries.insert(entries.end(), part.begin(), part.end());
  return WrittenPointIndex(ref.grey.cols, ref.grey.rows, cell, entries);
}

}  // namespace

DenseCellCounts& DenseCellCounts::operator+=(const DenseCellCounts& other) {
  cells += other.cells;
  withoutDepth += other.withoutDepth;
  owned += other.owned;
  plane += other.plane;
  views += other.views;
  correlation += other.correlation;
  angle += other.angle;
  kept += other.kept;
  merged += other.merged;
  return *this;
}

bool runDenseMatching(const MmvsOptions& options, const std::vector<std::string>& images,
                      const std::vector<MvsCamera>& cameras, int workers, std::vector<MvsPoint>& points,
                      std::string& error, DenseMatchingStats* stats, CellOwnership ownership) {
  points.clear();
  const size_t count = options.timages.size();
  const SerialOpenCv serialOpenCv;
  WorkerPool pool(size_t(std::max(1, workers)));
  std::vector<mycv::StereoSGBM> matchers(pool.size());
  DenseMatchingStats times;

  // Photos at the working level and at the coarse level.
  auto start = std::chrono::steady_clock::now();
  double cpuStart = processCpuSeconds();
  std::vector<View> views(count), coarse(count);
  std::vector<std::string> errors(count);
  forEachIndex(pool, count, [&](size_t i, size_t) {
    const int image = options.timages[i];
    const std::string& path = images[size_t(image)];
    // Never points matched on rows the decoder made up (a JPEG cut short).
    const ImageFileRead read = readWholeImageFile(BPath(path), cv::IMREAD_COLOR);
    const cv::Mat& photo = read.image;
    if (!read.damage.empty()) {
      errors[i] = "The photo \"" + path + "\" (image " + std::to_string(image) + ") is damaged or cut short (" +
                  read.damage + ")";
      return;
    }
    if (photo.empty()) {
      errors[i] = "Cannot read or decode the photo \"" + path + "\" (image " + std::to_string(image) + ")";
      return;
    }
    if (std::min(photo.cols, photo.rows) >> options.level < options.wsize) {
      errors[i] = "The photo \"" + path + "\" (" + std::to_string(photo.cols) + " x " + std::to_string(photo.rows) +
                  " px) is smaller than the window of " + std::to_string(options.wsize) + " px at level " +
                  std::to_string(options.level);
      return;
    }
    views[i] = reduceView(photo, cameras[size_t(image)], image, options.level);
  });
  for (const std::string& message : errors) {
    if (!message.empty()) {
      error = message;
      return false;
    }
  }
  // The coarse pass needs a few windows across the smallest photo.
  int coarseSteps = 2;
  for (const View& view : views)
    while (coarseSteps > 0 && std::min(view.grey.cols, view.grey.rows) >> coarseSteps < 4 * options.wsize)
      --coarseSteps;
  // The coarse views come from the working-level photos.
  forEachIndex(pool, count, [&](size_t i, size_t) {
    const int image = options.timages[i];
    coarse[i] = views[i];
    if (coarseSteps > 0) {
      View reduced = reduceView(views[i].colour, cameras[size_t(image)], image, 0);
      const int scale = 1 << coarseSteps;
      cv::resize(views[i].colour(cv::Rect(0, 0, views[i].colour.cols / scale * scale,
                                          views[i].colour.rows / scale * scale)),
                 reduced.colour, cv::Size(views[i].colour.cols / scale, views[i].colour.rows / scale), 0, 0,
                 cv::INTER_AREA);
      cv::cvtColor(reduced.colour, reduced.grey, cv::COLOR_BGR2GRAY);
      reduced.focalPx = views[i].focalPx / scale;
      reduced.cx = (views[i].cx + 0.5) / scale - 0.5;
      reduced.cy = (views[i].cy + 0.5) / scale - 0.5;
      coarse[i] = reduced;
    }
  });
  times.loadSeconds = seconds(start);
  times.loadCpuSeconds = processCpuSeconds() - cpuStart;
  std::cout << "mmvs: Loaded " << count << " photos at level " << options.level << std::endl;

  // Coarse pass: candidate neighbours and the search range of each pair.
  start = std::chrono::steady_clock::now();
  cpuStart = processCpuSeconds();
  // Every candidate pair is one task; each reference then keeps the best.
  std::vector<std::pair<size_t, size_t>> candidatePairs;  // reference, candidate
  for (size_t r = 0; r < count; ++r) {
    std::vector<std::pair<double, size_t>> candidates;
    const Eigen::Vector3d axis = views[r].rotation.row(2).transpose();
    for (size_t j = 0; j < count; ++j) {
      if (j == r) continue;
      const Eigen::Vector3d otherAxis = views[j].rotation.row(2).transpose();
      if (std::acos(std::clamp(axis.dot(otherAxis), -1.0, 1.0)) > kLargestAxisAngleDeg * kDegree) continue;
      const double distance = (views[j].centre - views[r].centre).norm();
      if (distance <= 0) continue;
      candidates.emplace_back(distance, j);
    }
    std::sort(candidates.begin(), candidates.end());
    if (candidates.size() > kCandidateNeighbours) candidates.resize(kCandidateNeighbours);
    for (const auto& [distance, j] : candidates) candidatePairs.emplace_back(r, j);
  }
  std::vector<std::optional<Neighbour>> tried(candidatePairs.size());
  forEachIndex(pool, candidatePairs.size(), [&](size_t c, size_t worker) {
    const auto [r, j] = candidatePairs[c];
    const RectifiedPair pair = rectify(coarse[r], coarse[j], options.wsize);
    // Depth = -baseline / disparity > 0 fixes the sign of the disparities.
    const int reach = std::min(1008, roundUp16(pair.left.cols / 2));
    const PairDepth depth = matchPair(matchers[worker], coarse[r], coarse[j], pair, pair.baseline < 0 ? 0 : -reach,
                                      reach, options.wsize, true);
    if (depth.overlap < kLeastOverlap || depth.medianAngleDeg < options.maxAngleDeg) return;
    Neighbour neighbour;
    neighbour.view = j;
    neighbour.overlap = depth.overlap;
    if (fineRange(views[r], views[j], depth.worldPoints, neighbour)) tried[c] = neighbour;
  });
  std::vector<std::vector<Neighbour>> neighbours(count);
  for (size_t c = 0; c < candidatePairs.size(); ++c)
    if (tried[c]) neighbours[candidatePairs[c].first].push_back(*tried[c]);
  for (std::vector<Neighbour>& chosen : neighbours) {
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const Neighbour& a, const Neighbour& b) { return a.overlap > b.overlap; });
    if (chosen.size() > kMatchedNeighbours) chosen.resize(kMatchedNeighbours);
  }
  times.coarseSeconds = seconds(start);
  times.coarseCpuSeconds = processCpuSeconds() - cpuStart;

  // Depth map of every reference: the pairs matched in parallel, then each
  // reference's pair depths fused.
  start = std::chrono::steady_clock::now();
  cpuStart = processCpuSeconds();
  std::vector<std::pair<size_t, size_t>> pairs;  // reference, neighbour number
  for (size_t r = 0; r < count; ++r)
    for (size_t k = 0; k < neighbours[r].size(); ++k) pairs.emplace_back(r, k);
  // The widest search ranges first, so that no long pair starts last while
  // the other workers wait for it.
  std::vector<size_t> byRange(pairs.size());
  for (size_t p = 0; p < pairs.size(); ++p) byRange[p] = p;
  std::stable_sort(byRange.begin(), byRange.end(), [&](size_t a, size_t b) {
    return neighbours[pairs[a].first][pairs[a].second].numDisparities >
           neighbours[pairs[b].first][pairs[b].second].numDisparities;
  });
  std::vector<cv::Mat> pairDepths(pairs.size());
  forEachIndex(pool, pairs.size(), [&](size_t n, size_t worker) {
    const size_t p = byRange[n];
    const size_t r = pairs[p].first;
    const Neighbour& neighbour = neighbours[r][pairs[p].second];
    const RectifiedPair pair = rectify(views[r], views[neighbour.view], options.wsize);
    pairDepths[p] = matchPair(matchers[worker], views[r], views[neighbour.view], pair, neighbour.minDisparity,
                              neighbour.numDisparities, options.wsize, false)
                        .depth;
  });
  std::vector<cv::Mat> depths(count);
  forEachIndex(pool, count, [&](size_t r, size_t) {
    std::vector<cv::Mat> own;
    for (size_t p = 0; p < pairs.size(); ++p)
      if (pairs[p].first == r) own.push_back(pairDepths[p]);
    depths[r] = fuseDepths(own, views[r].grey.size());
  });
  pairDepths.clear();
  matchers.clear();
  times.depthSeconds = seconds(start);
  times.depthCpuSeconds = processCpuSeconds() - cpuStart;
  std::cout << "mmvs: Depth maps done" << std::endl;

  // Points of each reference, tested against the other depth maps. The
  // references one after the other (each sees the points of those before
  // it), the bands of cell rows of one reference in parallel.
  start = std::chrono::steady_clock::now();
  cpuStart = processCpuSeconds();
  const CellTests tests{options, views, depths, ownership};
  const int cell = options.csize;
  std::vector<double> weights;          // per written point: the weight merged into it
  std::vector<size_t> lastMergedFrom;   // per written point: 1 + the last reference merged into it
  for (size_t r = 0; r < count; ++r) {
    const View& ref = views[r];
    const WrittenPointIndex index = ownership == CellOwnership::writtenPoints
                                        ? writtenPointIndex(pool, ref, cell, points)
                                        : WrittenPointIndex(0, 0, cell, {});
    const int cellRows = ref.grey.rows / cell, cellColumns = ref.grey.cols / cell;
    // Bands small enough to keep every worker busy; the result does not
    // depend on their size.
    const int bandRows = std::clamp(cellRows / (4 * int(pool.size())), 1, kBandCellRows);
    const size_t bands = size_t((cellRows + bandRows - 1) / bandRows);
    std::vector<std::vector<TestedCell>> found(bands);
    std::vector<DenseCellCounts> bandCounts(bands);
    forEachIndex(pool, bands, [&](size_t b, size_t) {
      const int endRow = std::min(cellRows, int(b + 1) * bandRows);
      for (int row = int(b) * bandRows; row < endRow; ++row)
        for (int column = 0; column < cellColumns; ++column) {
          TestedCell tested;
          const CellOutcome outcome = tests.test(r, index, column, row, tested);
          countOutcome(outcome, bandCounts[b]);
          if (outcome == CellOutcome::kept) found[b].push_back(std::move(tested));
        }
    });
    // Gathered in band order; a kept point either merges into the nearest
    // earlier point of agreeing depth within a quarter of a cell's ground
    // size (one point of this reference per earlier point) or is written.
    DenseCellCounts counts;
    for (const DenseCellCounts& band : bandCounts) counts += band;
    for (std::vector<TestedCell>& band : found)
      for (TestedCell& tested : band) {
        std::optional<size_t> partner;
        if (ownership == CellOwnership::writtenPoints) {
          const double radius = kMergeCells * cell * tested.depth / ref.focalPx;
          double nearest = radius;
          const int column = int(tested.x) / cell, row = int(tested.y) / cell;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              for (auto* e = index.begin(column + dx, row + dy); e != index.end(column + dx, row + dy); ++e) {
                if (lastMergedFrom[e->point] == r + 1) continue;
                if (std::abs(e->depth - tested.depth) > kDepthAgreement * tested.depth) continue;
                const double distance = (points[e->point].position - tested.point.position).norm();
                if (distance < nearest) {
                  nearest = distance;
                  partner = e->point;
                }
              }
        }
        if (partner) {
          weights[*partner] = mergeMvsPoint(points[*partner], weights[*partner], tested.point);
          lastMergedFrom[*partner] = r + 1;
          --counts.kept;
          ++counts.merged;
          continue;
        }
        weights.push_back(mergeWeight(tested.point));
        lastMergedFrom.push_back(0);
        points.push_back(std::move(tested.point));
      }
    std::cout << "mmvs: Reference " << r + 1 << " of " << count << " (image " << ref.imageNumber
              << "): " << counts.kept << " kept, " << counts.merged << " merged, " << counts.owned
              << " owned by earlier references; rejected: " << counts.views << " views, " << counts.correlation
              << " correlation, " << counts.angle << " angle, " << counts.plane << " plane; "
              << counts.withoutDepth << " cells without depth" << std::endl;
    times.cells += counts;
  }
  times.fusionSeconds = seconds(start);
  times.fusionCpuSeconds = processCpuSeconds() - cpuStart;
  std::cout << "mmvs: " << points.size() << " points" << std::endl;
  if (stats) *stats = times;
  return true;
}
