// Building the navigation-distance pre-filter's pair table for a flight of
// 5,000 photos (25 million pair decisions), and the lookup the matcher runs
// for every photo pair.
//
//   ./build/bench/navigation_prefilter

#include "georef/NavigationDistancePreFilter.h"
#include "georef/NavigationLogGps.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// A lawn-mower survey: 50 strips of 100 photos, 20 m apart along a strip and
// 60 m between strips, with GPS noise; every 97th photo has no position.
NavigationLogGps flight(size_t photoCount) {
  NavigationLogGps log;
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0.0, 2.0);
  for (size_t i = 0; i < photoCount; ++i) {
    const double strip = static_cast<double>(i / 100);
    const double along = static_cast<double>(i % 100);
    const Eigen::Vector3d position{500000.0 + 20.0 * along + noise(random), 5400000.0 + 60.0 * strip + noise(random),
                                   120.0 + noise(random)};
    log.addEntry(i % 97 == 0 ? invalidPosition : position, BPath(), unsetPositionError);
  }
  return log;
}

void BM_BuildPreFilter(benchmark::State& state) {
  const NavigationLogGps log = flight(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    NavigationDistancePreFilter filter(log, {100.0});
    benchmark::DoNotOptimize(filter.accept(0, 1));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_BuildPreFilter)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_AcceptAllPairs(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  const NavigationDistancePreFilter filter(flight(count), {100.0});
  for (auto _ : state) {
    size_t allowed = 0;
    for (size_t a = 0; a < count; ++a)
      for (size_t b = a + 1; b < count; ++b) allowed += filter.accept(a, b);
    benchmark::DoNotOptimize(allowed);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * (state.range(0) - 1) / 2);
}
BENCHMARK(BM_AcceptAllPairs)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
