// Imports a generated 10 MB NMEA log (RMC and GGA sentences, one trigger event
// per hundred fixes) into a GpsArray and reports the rate in lines per second.

#include "georef/GpsArray.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

std::string sentence(const char* body) {
  unsigned x = 0;
  for (const char* c = body; *c; ++c) x ^= static_cast<unsigned char>(*c);
  char text[160];
  std::snprintf(text, sizeof text, "$%s*%02X\r\n", body, x);
  return text;
}

// A trigger event where the flight is (a mark at 0, 0 is refused as taken
// before a fix, and would time the refusal's log line instead).
std::string binEvent(double secondsOfWeek) {
  std::string m(64, '\0');
  std::memcpy(&m[0], "$BIN", 4);
  const uint16_t id = 1, length = 52, week = 1774;
  const double latitude = -41.2855, longitude = 174.775;
  const float height = 150.5f;
  std::memcpy(&m[4], &id, 2);
  std::memcpy(&m[6], &length, 2);
  std::memcpy(&m[10], &week, 2);
  std::memcpy(&m[12], &secondsOfWeek, 8);
  std::memcpy(&m[20], &latitude, 8);
  std::memcpy(&m[28], &longitude, 8);
  std::memcpy(&m[36], &height, 4);
  m[8 + 48] = static_cast<char>(0x80);
  uint16_t sum = 0;
  for (size_t i = 8; i < 60; ++i) sum = static_cast<uint16_t>(sum + static_cast<unsigned char>(m[i]));
  std::memcpy(&m[60], &sum, 2);
  m[62] = '\r';
  m[63] = '\n';
  return m;
}

struct Log {
  std::filesystem::path path;
  size_t lines = 0;
};

const Log& generatedLog() {
  static const Log log = [] {
    Log l;
    l.path = std::filesystem::temp_directory_path() / "pelimbra_bench_nmea.log";
    std::ofstream out(l.path, std::ios::binary);
    size_t bytes = 0;
    char body[128];
    for (int k = 0; bytes < 10u * 1024 * 1024; ++k) {
      const int s = k % 86400;
      std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d.00,A,4117.%04d,S,17446.5000,E,10.0,45.0,080114,,,A",
                    s / 3600, s / 60 % 60, s % 60, k % 10000);
      std::string chunk = sentence(body);
      std::snprintf(body, sizeof body, "GPGGA,%02d%02d%02d.00,4117.%04d,S,17446.5010,E,1,08,0.9,%d.5,M,21.3,M,,",
                    s / 3600, s / 60 % 60, s % 60, k % 10000, 100 + k % 50);
      chunk += sentence(body);
      l.lines += 2;
      if (k % 100 == 0) {
        chunk += binEvent(3 * 86400 + s);
        ++l.lines;
      }
      out << chunk;
      bytes += chunk.size();
    }
    return l;
  }();
  return log;
}

void BM_LoadNmea(benchmark::State& state) {
  const Log& log = generatedLog();
  for (auto _ : state) {
    GpsArray array;
    benchmark::DoNotOptimize(array.loadNmea(log.path));
    benchmark::DoNotOptimize(array.fixes.data());
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(log.lines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadNmea)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
