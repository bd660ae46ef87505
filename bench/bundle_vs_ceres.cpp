// Our sparse Levenberg-Marquardt bundle adjuster beside Ceres on one
// synthetic aerial block: 200 cameras on a 20 x 10 grid 100 m above 50,000
// ground points (about 300,000 observations), 0.5 px noise, poses and points
// perturbed. Both solve the same least-squares problem (pinhole projection
// with known intrinsics, residuals in pixels / fx, two cameras held fixed)
// on one thread; Ceres runs with SPARSE_NORMAL_CHOLESKY (the full system, as
// ours) and SPARSE_SCHUR. Prints time, iterations and final RMS.
//
//   ./build/bench/bundle_vs_ceres [pointCount]

#include "bundle/GpsZBundleOptimizer.h"

#include <ceres/ceres.h>
#include <ceres/rotation.h>
#include <Eigen/Geometry>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using namespace V3D;

constexpr double kFx = 1000, kCx = 600, kCy = 450;
constexpr int kWidth = 1200, kHeight = 900;

struct Block {
  std::vector<CameraMatrix> cameras;   // perturbed start
  std::vector<Vec3> points;            // perturbed start
  std::vector<Vec2> measurements;      // normalised: (pixel - c) / fx
  std::vector<int> cams, pts;
};

Block makeBlock(int pointCount, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::normal_distribution<double> n(0, 1);
  const double spacing = 42;
  std::vector<CameraMatrix> trueCameras;
  for (int row = 0; row < 10; ++row)
    for (int col = 0; col < 20; ++col) {
      V3D::Mat3 down;
      down << 1, 0, 0, 0, -1, 0, 0, 0, -1;
      const V3D::Mat3 r = (Eigen::AngleAxisd(0.03 * u(rng), Eigen::Vector3d::UnitX()) *
                           Eigen::AngleAxisd(0.03 * u(rng), Eigen::Vector3d::UnitY()))
                              .toRotationMatrix() *
                          down;
      const Vec3 centre(spacing * col, spacing * row, 100 + 2 * u(rng));
      trueCameras.emplace_back(Mat3::Identity(), r, -(r * centre));
    }
  Block block;
  std::vector<Vec3> truePoints;
  while (int(truePoints.size()) < pointCount) {
    const Vec3 p(spacing * 19 * (0.5 + 0.5 * u(rng)), spacing * 9 * (0.5 + 0.5 * u(rng)), 10 * u(rng));
    const size_t before = block.cams.size();
    for (int i = 0; i < int(trueCameras.size()); ++i) {
      const Vec3 xx = trueCameras[i].transformPointIntoCameraSpace(p);
      const double px = kFx * xx.x() / xx.z() + kCx, py = kFx * xx.y() / xx.z() + kCy;
      if (xx.z() <= 0 || px < 0 || py < 0 || px > kWidth || py > kHeight) continue;
      block.measurements.emplace_back(xx.x() / xx.z() + 0.5 * n(rng) / kFx, xx.y() / xx.z() + 0.5 * n(rng) / kFx);
      block.cams.push_back(i);
      block.pts.push_back(int(truePoints.size()));
    }
    if (block.cams.size() - before < 2) {  // keep points seen at least twice
      block.cams.resize(before), block.pts.resize(before), block.measurements.resize(before);
      continue;
    }
    truePoints.push_back(p);
  }
  block.cameras = trueCameras;
  for (size_t i = 2; i < block.cameras.size(); ++i) {
    CameraMatrix& c = block.cameras[i];
    const Mat3 r = Eigen::AngleAxisd(0.002, Vec3(n(rng), n(rng), n(rng)).normalized()).toRotationMatrix() * c.rotation();
    const Vec3 centre = c.cameraCenter() + 0.5 * Vec3(n(rng), n(rng), n(rng));
    c = CameraMatrix(Mat3::Identity(), r, -(r * centre));
  }
  for (const Vec3& p : truePoints) block.points.push_back(p + 0.5 * Vec3(n(rng), n(rng), n(rng)));
  return block;
}

double rmsPx(const Block& b, const std::vector<CameraMatrix>& cameras, const std::vector<Vec3>& points) {
  double sum = 0;
  for (size_t k = 0; k < b.cams.size(); ++k) {
    const Vec3 xx = cameras[b.cams[k]].transformPointIntoCameraSpace(points[b.pts[k]]);
    sum += (Vec2(xx.x() / xx.z(), xx.y() / xx.z()) - b.measurements[k]).squaredNorm();
  }
  return kFx * std::sqrt(sum / (2.0 * b.cams.size()));
}

struct ReprojectionError {
  Vec2 observed;
  template <typename T>
  bool operator()(const T* camera, const T* point, T* residual) const {
    T p[3];
    ceres::AngleAxisRotatePoint(camera, point, p);
    p[0] += camera[3], p[1] += camera[4], p[2] += camera[5];
    residual[0] = p[0] / p[2] - observed.x();
    residual[1] = p[1] / p[2] - observed.y();
    return true;
  }
};

void runCeres(const Block& b, ceres::LinearSolverType solver, const char* name) {
  std::vector<std::array<double, 6>> cameras(b.cameras.size());
  for (size_t i = 0; i < b.cameras.size(); ++i) {
    const Mat3 r = b.cameras[i].rotation();
    const Eigen::Matrix3d colMajor = r;
    ceres::RotationMatrixToAngleAxis(colMajor.data(), cameras[i].data());
    for (int c = 0; c < 3; ++c) cameras[i][3 + c] = b.cameras[i].translation()[c];
  }
  std::vector<Vec3> points = b.points;
  ceres::Problem problem;
  for (size_t k = 0; k < b.cams.size(); ++k)
    problem.AddResidualBlock(
        new ceres::AutoDiffCostFunction<ReprojectionError, 2, 6, 3>(new ReprojectionError{b.measurements[k]}), nullptr,
        cameras[b.cams[k]].data(), points[b.pts[k]].data());
  problem.SetParameterBlockConstant(cameras[0].data());
  problem.SetParameterBlockConstant(cameras[1].data());
  ceres::Solver::Options options;
  options.linear_solver_type = solver;
  options.num_threads = 1;
  options.max_num_iterations = 100;
  options.function_tolerance = 1e-12;
  options.gradient_tolerance = 1e-14;
  options.parameter_tolerance = 1e-12;
  ceres::Solver::Summary summary;
  const auto start = std::chrono::steady_clock::now();
  ceres::Solve(options, &problem, &summary);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("ceres %-24s %8.2f s  %3d iterations  RMS %.4f px  cost %.6e  (%s)\n", name, seconds,
              int(summary.iterations.size()) - 1, kFx * std::sqrt(2 * summary.final_cost / (2.0 * b.cams.size())),
              summary.final_cost, ceres::TerminationTypeToString(summary.termination_type));
}

}  // namespace

int main(int argc, char** argv) {
  const int pointCount = argc > 1 ? std::atoi(argv[1]) : 50000;
  const Block block = makeBlock(pointCount, 1);
  std::printf("%zu cameras, %zu points, %zu observations; start RMS %.3f px\n", block.cameras.size(),
              block.points.size(), block.cams.size(), rmsPx(block, block.cameras, block.points));

  {
    std::vector<CameraMatrix> cameras = block.cameras;
    std::vector<Vec3> points = block.points;
    Mat3 K = Mat3::Identity();
    LensDistortion distortion;
    const std::vector<double> noHeights;
    // A huge inlier threshold: plain least squares, as in Ceres.
    CommonInternalsGpsZBundleOptimizer optimizer(0, 1e30, K, distortion, cameras, points, block.measurements,
                                                 block.cams, block.pts, 2, 0, false, false, 1.0, noHeights, 0);
    optimizer.iterationLimit = 100;
    optimizer.gradientStopThreshold = 1e-14;
    optimizer.stepStopThreshold = 1e-12;
    const auto start = std::chrono::steady_clock::now();
    optimizer.minimize();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rms = rmsPx(block, cameras, points);
    const double cost = 0.5 * 2.0 * block.cams.size() * (rms / kFx) * (rms / kFx);
    std::printf("ours  %-24s %8.2f s  %3d iterations  RMS %.4f px  cost %.6e  (%s)\n", "LDL, full system", seconds,
                optimizer.currentIteration, rms, cost, levenbergStatusName(optimizer.resultStatus));
  }
  runCeres(block, ceres::SPARSE_NORMAL_CHOLESKY, "SPARSE_NORMAL_CHOLESKY");
  runCeres(block, ceres::SPARSE_SCHUR, "SPARSE_SCHUR");
  return 0;
}
