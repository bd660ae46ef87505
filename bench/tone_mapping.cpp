// Tone mapping of a 20-Mpixel grey photo beside OpenCV's box blur of the same
// image with the same radius. The tone map runs two such blurs plus the
// sliding-histogram minimum and maximum; none of them should grow with the
// radius.
//
//   ./build/bench/tone_mapping

#include "camera/ToneMapping.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// 5472 x 3648 (20 Mpixel), the frame of a common survey camera: smooth
// structure plus noise, so local extremes vary as in a photo.
const cv::Mat& photo() {
  static const cv::Mat image = [] {
    cv::RNG rng(7);
    cv::Mat coarse(3648 / 40, 5472 / 40, CV_8UC1);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::Mat result;
    cv::resize(coarse, result, cv::Size(5472, 3648), 0, 0, cv::INTER_CUBIC);
    cv::Mat noise(result.size(), CV_8UC1);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 24);
    result += noise;
    return result;
  }();
  return image;
}

void BM_ToneMap(benchmark::State& state) {
  const int radius = static_cast<int>(state.range(0));
  cv::Mat image;
  for (auto _ : state) {
    state.PauseTiming();
    photo().copyTo(image);
    state.ResumeTiming();
    benchmark::DoNotOptimize(toneMapImage(image, radius));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(photo().total()));
}

void BM_OpenCvBlur(benchmark::State& state) {
  const int radius = static_cast<int>(state.range(0));
  cv::Mat blurred;
  for (auto _ : state) {
    cv::blur(photo(), blurred, cv::Size(2 * radius + 1, 2 * radius + 1), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    benchmark::DoNotOptimize(blurred.data);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(photo().total()));
}

}  // namespace

BENCHMARK(BM_ToneMap)->Arg(7)->Arg(63)->Arg(255)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvBlur)->Arg(7)->Arg(63)->Arg(255)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
