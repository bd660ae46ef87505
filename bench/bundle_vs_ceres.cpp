// Our sparse Levenberg-Marquardt bundle adjuster beside Ceres on one
// synthetic aerial block: 200 cameras on a 20 x 10 grid 100 m above 50,000
// ground points (about 300,000 observations), 0.5 px noise, poses and points
// perturbed. Both solve the same least-squares problem (pinhole projection
// with known intrinsics, residuals in pixels / fx, two cameras held fixed);
// Ceres runs with SPARSE_NORMAL_CHOLESKY (the full system, as ours) and
// SPARSE_SCHUR. Prints for each the total time, iterations, final RMS and
// cost, and the time it needed to reach Ceres' final cost (the lowest of its
// runs, within a relative 1e-6), so that a solver that goes on polishing
// after it has converged is not charged for it.
//
// One CPU for both sides: SuiteSparse's supernodal factorisation opens
// OpenMP teams whatever Ceres' thread setting, and our camera updates run on
// the parallel-for pool. The program therefore pins itself to one CPU
// (sched_setaffinity), sets OMP_NUM_THREADS=1, OMP_WAIT_POLICY=passive and
// OPENBLAS_NUM_THREADS=1, and starts itself again so that the OpenMP and BLAS
// runtimes start under them.
//
//   ./build/bench/bundle_vs_ceres [pointCount]

#include "bundle/GpsZBundleOptimizer.h"

#include <ceres/ceres.h>
#include <ceres/rotation.h>
#include <Eigen/Geometry>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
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
      const double aroundX = 0.03 * u(rng), aroundY = 0.03 * u(rng);  // drawn in this order on every compiler
      const V3D::Mat3 r = (Eigen::AngleAxisd(aroundX, Eigen::Vector3d::UnitX()) *
                           Eigen::AngleAxisd(aroundY, Eigen::Vector3d::UnitY()))
                              .toRotationMatrix() *
                          down;
      const Vec3 centre(spacing * col, spacing * row, 100 + 2 * u(rng));
      trueCameras.emplace_back(Mat3::Identity(), r, -(r * centre));
    }
  Block block;
  std::vector<Vec3> truePoints;
  while (int(truePoints.size()) < pointCount) {
    const Vec3 p{spacing * 19 * (0.5 + 0.5 * u(rng)), spacing * 9 * (0.5 + 0.5 * u(rng)), 10 * u(rng)};
    const size_t before = block.cams.size();
    for (int i = 0; i < int(trueCameras.size()); ++i) {
      const Vec3 xx = trueCameras[i].transformPointIntoCameraSpace(p);
      const double px = kFx * xx.x() / xx.z() + kCx, py = kFx * xx.y() / xx.z() + kCy;
      if (xx.z() <= 0 || px < 0 || py < 0 || px > kWidth || py > kHeight) continue;
      block.measurements.push_back(Vec2{xx.x() / xx.z() + 0.5 * n(rng) / kFx, xx.y() / xx.z() + 0.5 * n(rng) / kFx});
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
    const Mat3 r = Eigen::AngleAxisd(0.002, Vec3{n(rng), n(rng), n(rng)}.normalized()).toRotationMatrix() * c.rotation();
    const Vec3 centre = c.cameraCenter() + 0.5 * Vec3{n(rng), n(rng), n(rng)};
    c = CameraMatrix(Mat3::Identity(), r, -(r * centre));
  }
  for (const Vec3& p : truePoints) block.points.push_back(p + 0.5 * Vec3{n(rng), n(rng), n(rng)});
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

// Cost (half the sum of squared normalised residuals) after each iteration,
// with the time since the start of the solve.
struct CostTrace {
  std::vector<double> seconds, costs;

  void add(double atSeconds, double cost) {
    seconds.push_back(atSeconds);
    costs.push_back(cost);
  }
  // Seconds until the cost first fell to `target`; negative when it never did.
  double secondsToReach(double target) const {
    for (size_t i = 0; i < costs.size(); ++i)
      if (costs[i] <= target) return seconds[i];
    return -1;
  }
};

struct SolveResult {
  const char* side = "";
  const char* name = "";
  double seconds = 0;
  int iterations = 0;
  double cost = 0;
  double rmsPx = 0;
  std::string status;
  CostTrace trace;
};

double costOf(double rms, size_t observations) { return 0.5 * 2.0 * observations * (rms / kFx) * (rms / kFx); }

SolveResult runOurs(const Block& block) {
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

  // The callback sees the accepted parameters at the start of every
  // iteration; the time spent measuring them is taken off the clock.
  SolveResult result;
  result.side = "ours";
  result.name = "LDL, full system";
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::duration measuring{};
  auto record = [&] {
    const Clock::time_point now = Clock::now();
    result.trace.add(std::chrono::duration<double>(now - start - measuring).count(),
                     costOf(rmsPx(block, cameras, points), block.cams.size()));
    measuring += Clock::now() - now;
  };
  optimizer.progressCallback = [&](int iteration, int) {
    if (iteration > 0) record();
  };
  optimizer.minimize();
  record();
  result.seconds = result.trace.seconds.back();
  result.iterations = optimizer.currentIteration;
  result.rmsPx = rmsPx(block, cameras, points);
  result.cost = costOf(result.rmsPx, block.cams.size());
  result.status = levenbergStatusName(optimizer.resultStatus);
  return result;
}

SolveResult runCeres(const Block& b, ceres::LinearSolverType solver, const char* name) {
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
  SolveResult result;
  result.side = "ceres";
  result.name = name;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Iteration times count from the call of Solve, as ours from minimize.
  for (const ceres::IterationSummary& iteration : summary.iterations)
    result.trace.add(iteration.cumulative_time_in_seconds, iteration.cost);
  result.iterations = int(summary.iterations.size()) - 1;
  result.cost = summary.final_cost;
  result.rmsPx = kFx * std::sqrt(2 * summary.final_cost / (2.0 * b.cams.size()));
  result.status = ceres::TerminationTypeToString(summary.termination_type);
  return result;
}

// Pins the process to one CPU and starts it again with the OpenMP and BLAS
// thread settings in its environment (they are read when those runtimes
// start). Returns only on failure or in the restarted process.
void restartOnOneCpu(char** argv) {
  if (std::getenv("PELIMBRA_BENCH_ONE_CPU")) return;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) {
    std::perror("sched_setaffinity");
    return;
  }
  setenv("OMP_NUM_THREADS", "1", 1);
  setenv("OMP_WAIT_POLICY", "passive", 1);
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  setenv("PELIMBRA_BENCH_ONE_CPU", std::to_string(cpu).c_str(), 1);
  execv("/proc/self/exe", argv);
  std::perror("execv");
}

int threadCount() {
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error))
    ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  restartOnOneCpu(argv);
  const int pointCount = argc > 1 ? std::atoi(argv[1]) : 50000;
  const char* cpu = std::getenv("PELIMBRA_BENCH_ONE_CPU");
  if (cpu)
    std::printf("one CPU for both sides: process pinned to CPU %s (sched_setaffinity), OMP_NUM_THREADS=1, "
                "OMP_WAIT_POLICY=passive, OPENBLAS_NUM_THREADS=1 set before start\n",
                cpu);
  else
    std::printf("WARNING: could not pin the process to one CPU; Ceres' factorisation may use several threads\n");
  const Block block = makeBlock(pointCount, 1);
  std::printf("%zu cameras, %zu points, %zu observations; start RMS %.3f px\n", block.cameras.size(),
              block.points.size(), block.cams.size(), rmsPx(block, block.cameras, block.points));
  std::fflush(stdout);

  std::vector<SolveResult> results;
  results.push_back(runOurs(block));
  results.push_back(runCeres(block, ceres::SPARSE_NORMAL_CHOLESKY, "SPARSE_NORMAL_CHOLESKY"));
  results.push_back(runCeres(block, ceres::SPARSE_SCHUR, "SPARSE_SCHUR"));

  constexpr double kTolerance = 1e-6;
  double ceresCost = std::numeric_limits<double>::max();
  for (const SolveResult& r : results)
    if (std::string(r.side) == "ceres") ceresCost = std::min(ceresCost, r.cost);
  const double target = ceresCost * (1 + kTolerance);
  std::printf("target: Ceres' final cost %.9e (within %.0e relative)\n", ceresCost, kTolerance);
  for (const SolveResult& r : results) {
    const double reached = r.trace.secondsToReach(target);
    char toTarget[64];
    if (reached >= 0)
      std::snprintf(toTarget, sizeof toTarget, "%8.2f s", reached);
    else
      std::snprintf(toTarget, sizeof toTarget, "%10s", "never");
    std::printf("%-5s %-24s to target %s  total %8.2f s  %3d iterations  RMS %.4f px  cost %.9e  (%s)\n", r.side,
                r.name, toTarget, r.seconds, r.iterations, r.rmsPx, r.cost, r.status.c_str());
  }
  std::printf("threads in the process after the runs: %d, all on %s\n", threadCount(),
              cpu ? "the one CPU" : "the process's CPUs");
  return 0;
}
