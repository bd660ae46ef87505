// lasground: classifies the points of a LAS file into ground (class 2) and
// everything else (class 1) with the progressive morphological filter of
// Zhang et al. (2003) on a grid of lowest heights.
//
//   lasground -i input.las -o output.las [-town | -city | -metro]
//             [-extra_fine | -fine | -coarse | -extra_coarse] [-stddev cm]
//
// Step size (largest window): 5 m, "-town" 10, "-city" 25, "-metro" 50. The
// initial search sets the first window and the terrain slope the height
// tolerance allows per metre of window growth: from "-extra_fine" (steep
// terrain: small first window, large slope) to "-extra_coarse" (flat
// terrain). "-stddev" is the height noise of the ground points in cm
// (default 10): the tolerance at the first window is three times it.
//
// The filter: the lowest height of each grid cell (empty cells take the
// nearest filled one); openings (erosion, then dilation, with a square
// window) of growing width; a cell whose surface drops by more than the
// window's height tolerance (capped at 3 m) under an opening is an object,
// not ground. The ground surface is the lowest heights of the cells never
// flagged, filled across the flagged ones from the nearest ground cell; a
// point is ground when it lies at most the first tolerance plus the slope
// over one cell above that surface (interpolated between cell centres).
//
// Every point is written, in input order, with its coordinates and colour
// and class 2 or 1, as LAS 1.2 point format 2. Exit status 0 only when the
// output file was written; otherwise non-zero with a message on standard
// error.

#include "pointcloud/LasFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Options {
  std::string input;
  std::string output;
  double stepM = 5;
  double firstWindowM = 4;
  double slope = 0.4;
  double stdDevM = 0.10;
};

struct Search {
  const char* option;
  double firstWindowM;
  double slope;
};
constexpr Search searches[] = {
    {"-extra_fine", 2, 1.0}, {"-fine", 3, 0.6}, {"-coarse", 6, 0.25}, {"-extra_coarse", 8, 0.15}};

constexpr double maximumToleranceM = 3.0;
constexpr float missing = std::numeric_limits<float>::quiet_NaN();

int usage(const std::string& problem) {
  std::fprintf(stderr,
               "lasground: %s\nusage: lasground -i input.las -o output.las [-town | -city | -metro] "
               "[-extra_fine | -fine | -coarse | -extra_coarse] [-stddev cm]\n",
               problem.c_str());
  return 2;
}

// Parses the command line; an empty text when it is sound, else the problem.
std::string parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "-i" || arg == "-o" || arg == "-stddev") {
      if (!hasValue) return "\"" + arg + "\" needs a value";
      const std::string value = argv[++i];
      if (arg == "-i") {
        options.input = value;
      } else if (arg == "-o") {
        options.output = value;
      } else {
        char* end = nullptr;
        const double cm = std::strtod(value.c_str(), &end);
        if (end == value.c_str() || *end != '\0' || !std::isfinite(cm) || cm <= 0 || cm > 10000)
          return "\"-stddev\" takes a positive number of centimetres, not \"" + value + "\"";
        options.stdDevM = cm / 100;
      }
    } else if (arg == "-town") {
      options.stepM = 10;
    } else if (arg == "-city") {
      options.stepM = 25;
    } else if (arg == "-metro") {
      options.stepM = 50;
    } else {
      const Search* search = std::find_if(std::begin(searches), std::end(searches),
                                          [&](const Search& s) { return arg == s.option; });
      if (search == std::end(searches)) return "unknown option \"" + arg + "\"";
      options.firstWindowM = search->firstWindowM;
      options.slope = search->slope;
    }
  }
  if (options.input.empty() || options.output.empty()) return "\"-i\" and \"-o\" are required";
  return {};
}

// A grid of heights, row-major, NaN for none.
struct Grid {
  size_t columns = 0;
  size_t rows = 0;
  double x0 = 0;
  double y0 = 0;
  double cell = 1;
  std::vector<float> z;

  float& at(size_t column, size_t row) { return z[row * columns + column]; }
  float at(size_t column, size_t row) const { return z[row * columns + column]; }
  size_t columnOf(double x) const {
    return std::min(columns - 1, size_t(std::max(0.0, std::floor((x - x0) / cell))));
  }
  size_t rowOf(double y) const { return std::min(rows - 1, size_t(std::max(0.0, std::floor((y - y0) / cell)))); }
};

// Empty cells (NaN) take the value of the nearest filled cell (breadth
// first, 4-neighbours); all stays NaN when no cell is filled.
void fillFromNearest(Grid& grid) {
  std::deque<size_t> queue;
  for (size_t k = 0; k < grid.z.size(); ++k)
    if (!std::isnan(grid.z[k])) queue.push_back(k);
  while (!queue.empty()) {
    const size_t k = queue.front();
    queue.pop_front();
    const size_t column = k % grid.columns;
    const size_t row = k / grid.columns;
    const auto visit = [&](size_t c, size_t r) {
      float& v = grid.at(c, r);
      if (std::isnan(v)) {
        v = grid.z[k];
        queue.push_back(r * grid.columns + c);
      }
    };
    if (column > 0) visit(column - 1, row);
    if (column + 1 < grid.columns) visit(column + 1, row);
    if (row > 0) visit(column, row - 1);
    if (row + 1 < grid.rows) visit(column, row + 1);
  }
}

// Minimum (erosion) or maximum (dilation) over a square window of half-width
// `radius` cells, clipped at the grid's edges; separable.
void filterSquare(const Grid& in, Grid& out, size_t radius, bool minimum) {
  const auto pick = [minimum](float a, float b) { return minimum ? std::min(a, b) : std::max(a, b); };
  Grid along = in;
  for (size_t r = 0; r < in.rows; ++r)
    for (size_t c = 0; c < in.columns; ++c) {
      float v = in.at(c, r);
      const size_t first = c > radius ? c - radius : 0;
      const size_t last = std::min(in.columns - 1, c + radius);
      for (size_t k = first; k <= last; ++k) v = pick(v, in.at(k, r));
      along.at(c, r) = v;
    }
  out = along;
  for (size_t r = 0; r < in.rows; ++r) {
    const size_t first = r > radius ? r - radius : 0;
    const size_t last = std::min(in.rows - 1, r + radius);
    for (size_t c = 0; c < in.columns; ++c) {
      float v = along.at(c, r);
      for (size_t k = first; k <= last; ++k) v = pick(v, along.at(c, k));
      out.at(c, r) = v;
    }
  }
}

// The surface height at (x, y), interpolated between the cell centres.
double interpolate(const Grid& grid, double x, double y) {
  const double u = std::clamp((x - grid.x0) / grid.cell - 0.5, 0.0, double(grid.columns - 1));
  const double v = std::clamp((y - grid.y0) / grid.cell - 0.5, 0.0, double(grid.rows - 1));
  const size_t c0 = size_t(u);
  const size_t r0 = size_t(v);
  const size_t c1 = std::min(c0 + 1, grid.columns - 1);
  const size_t r1 = std::min(r0 + 1, grid.rows - 1);
  const double fu = u - double(c0);
  const double fv = v - double(r0);
  const double low = grid.at(c0, r0) * (1 - fu) + grid.at(c1, r0) * fu;
  const double high = grid.at(c0, r1) * (1 - fu) + grid.at(c1, r1) * fu;
  return low * (1 - fv) + high * fv;
}

// Class 2 for ground points, 1 for the others.
std::vector<uint8_t> classify(const LasPoints& points, const Options& options) {
  const size_t n = points.size();
  std::vector<uint8_t> classes(n, 1);
  if (n == 0) return classes;
  double minX = points.xyz[0], maxX = minX, minY = points.xyz[1], maxY = minY;
  for (size_t i = 0; i < n; ++i) {
    minX = std::min(minX, points.xyz[3 * i]);
    maxX = std::max(maxX, points.xyz[3 * i]);
    minY = std::min(minY, points.xyz[3 * i + 1]);
    maxY = std::max(maxY, points.xyz[3 * i + 1]);
  }
  // Cells about one and a half point spacings wide, so that most hold a
  // point; at most about 2^24 cells.
  const double area = std::max((maxX - minX) * (maxY - minY), 1e-6);
  double cell = std::clamp(1.5 * std::sqrt(area / double(n)), 0.1, 10.0);
  cell = std::max({cell, std::sqrt(area / double(1 << 24)), std::max(maxX - minX, maxY - minY) / double(1 << 22)});

  Grid lowest;
  lowest.cell = cell;
  lowest.x0 = minX;
  lowest.y0 = minY;
  lowest.columns = size_t(std::floor((maxX - minX) / cell)) + 1;
  lowest.rows = size_t(std::floor((maxY - minY) / cell)) + 1;
  lowest.z.assign(lowest.columns * lowest.rows, missing);
  for (size_t i = 0; i < n; ++i) {
    float& v = lowest.at(lowest.columnOf(points.xyz[3 * i]), lowest.rowOf(points.xyz[3 * i + 1]));
    const float z = float(points.xyz[3 * i + 2]);
    if (std::isnan(v) || z < v) v = z;
  }
  fillFromNearest(lowest);

  // The windows: the first, doubling, up to the step size.
  std::vector<double> windows;
  for (double w = std::min(options.firstWindowM, options.stepM); w < options.stepM; w *= 2) windows.push_back(w);
  windows.push_back(options.stepM);

  const double tolerance0 = 3 * options.stdDevM;
  std::vector<bool> object(lowest.z.size(), false);
  Grid surface = lowest;
  Grid eroded, opened;
  double previous = windows.front() / 2;
  for (const double w : windows) {
    const size_t radius = std::max<size_t>(1, size_t(std::lround(w / (2 * cell))));
    filterSquare(surface, eroded, radius, true);
    filterSquare(eroded, opened, radius, false);
    const double tolerance = std::min(maximumToleranceM, options.slope * (w - previous) + tolerance0);
    for (size_t k = 0; k < surface.z.size(); ++k)
      if (double(surface.z[k]) - double(opened.z[k]) > tolerance) object[k] = true;
    surface = opened;
    previous = w;
  }

  Grid ground = lowest;
  for (size_t k = 0; k < ground.z.size(); ++k)
    if (object[k]) ground.z[k] = missing;
  fillFromNearest(ground);
  if (std::isnan(ground.z[0])) return classes;  // every cell an object: nothing is ground

  const double above = tolerance0 + options.slope * cell;
  for (size_t i = 0; i < n; ++i) {
    const double g = interpolate(ground, points.xyz[3 * i], points.xyz[3 * i + 1]);
    if (points.xyz[3 * i + 2] - g <= above) classes[i] = 2;
  }
  return classes;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const std::string problem = parse(argc, argv, options);
  if (!problem.empty()) return usage(problem);

  LasHeaderInfo header;
  LasPoints points;
  std::string error;
  if (!readLasPoints(options.input, header, points, error)) {
    std::fprintf(stderr, "lasground: cannot read \"%s\": %s\n", options.input.c_str(), error.c_str());
    return 1;
  }
  const std::vector<uint8_t> classes = classify(points, options);

  const bool eightBit = lasColorsFitInEightBits(points);
  std::vector<uint8_t> rgba(4 * points.size(), 255);
  for (size_t i = 0; i < points.size(); ++i)
    for (int c = 0; c < 3; ++c) rgba[4 * i + c] = lasColorByte(points.rgb[3 * i + c], eightBit);
  LasWriteInput out;
  out.xyz = points.xyz.data();
  out.count = points.size();
  out.rgba = rgba.data();
  out.classes = classes.data();
  if (!writeLasPoints(options.output, out)) {
    std::fprintf(stderr, "lasground: cannot write \"%s\"\n", options.output.c_str());
    return 1;
  }
  const size_t groundCount = size_t(std::count(classes.begin(), classes.end(), uint8_t(2)));
  std::printf("lasground: %zu of %zu points are ground\n", groundCount, points.size());
  return 0;
}
