// geoidgrid: converts a global geoid grid in NOAA's GTX form (for example
// EGM96 "egm96_15.gtx" from PROJ's data) into the 16-bit PGM grid that
// GeographicLib's Geoid class reads.
//
//   geoidgrid <input.gtx> <output.pgm>
//
// GTX: a 40-byte big-endian header (south latitude, west longitude, latitude
// step, longitude step as doubles; row and column counts as 32-bit integers),
// then rows x columns big-endian floats, the southern row first.
// PGM (GeographicLib): "P5", comment lines "# Key value" (Offset and Scale give
// height = Offset + Scale * pixel), "width height", "65535", then big-endian
// 16-bit pixels, the row at 90N first, each row from longitude 0 eastwards,
// without the repeated column at 360E.
//
// Only grids covering the whole globe on a whole-degree-fraction spacing are
// accepted. The output is written under a temporary name and renamed.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kOffsetM = -108.0;
constexpr double kScaleM = 0.003;

uint64_t readBigEndian(const unsigned char* bytes, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

double bigEndianDouble(const unsigned char* bytes) {
  const uint64_t bits = readBigEndian(bytes, 8);
  double value = 0;
  static_assert(sizeof(value) == sizeof(bits));
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

float bigEndianFloat(const unsigned char* bytes) {
  const uint32_t bits = static_cast<uint32_t>(readBigEndian(bytes, 4));
  float value = 0;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// "%g" with '.' as the decimal point whatever the locale.
std::string decimalText(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

int fail(const std::string& message) {
  std::cerr << "geoidgrid: " << message << std::endl;
  return 1;
}

bool isWhole(double value) { return std::abs(value - std::round(value)) < 1e-9; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: geoidgrid <input.gtx> <output.pgm>");
  const std::filesystem::path inputPath = argv[1];
  const std::filesystem::path outputPath = argv[2];

  std::ifstream input(inputPath, std::ios::binary);
  if (!input) return fail("can not open " + inputPath.string());
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  if (data.size() < 40) return fail(inputPath.string() + " is too short for a GTX header");

  const double south = bigEndianDouble(&data[0]);
  const double west = bigEndianDouble(&data[8]);
  const double latStep = bigEndianDouble(&data[16]);
  const double lonStep = bigEndianDouble(&data[24]);
  const int32_t rows = static_cast<int32_t>(readBigEndian(&data[32], 4));
  const int32_t cols = static_cast<int32_t>(readBigEndian(&data[36], 4));
  if (rows < 2 || cols < 2 || !(latStep > 0) || !(lonStep > 0))
    return fail(inputPath.string() + " has a bad GTX header");
  if ((data.size() - 40) / 4 / static_cast<uint64_t>(cols) < static_cast<uint64_t>(rows))
    return fail(inputPath.string() + " is shorter than its header says");
  // A global grid: nodes from pole to pole and once around the globe.
  if (std::abs(south + 90.0) > 1e-9 || std::abs(south + (rows - 1) * latStep - 90.0) > 1e-6 ||
      std::abs(cols * lonStep - 360.0) > 1e-6 || !isWhole(west / lonStep) || cols % 2 != 0 || rows % 2 != 1)
    return fail(inputPath.string() + " is not a global grid");

  auto gtxValue = [&](int row, int col) {
    return bigEndianFloat(&data[40 + (static_cast<size_t>(row) * cols + col) * 4]);
  };
  const long westIndex = std::lround(west / lonStep);

  std::vector<unsigned char> pixels(static_cast<size_t>(rows) * cols * 2);
  for (int r = 0; r < rows; ++r) {
    const int gtxRow = rows - 1 - r;  // PGM rows run from 90N southwards
    for (int c = 0; c < cols; ++c) {
      // Column c of the PGM is longitude c * step; find it in the GTX columns.
      const long gtxCol = ((c - westIndex) % cols + cols) % cols;
      const double heightM = gtxValue(gtxRow, static_cast<int>(gtxCol));
      const double pixel = std::round((heightM - kOffsetM) / kScaleM);
      if (!(pixel >= 0 && pixel <= 65535))
        return fail("value " + decimalText(heightM) + " does not fit the PGM range");
      const unsigned value = static_cast<unsigned>(pixel);
      const size_t at = (static_cast<size_t>(r) * cols + c) * 2;
      pixels[at] = static_cast<unsigned char>(value >> 8);
      pixels[at + 1] = static_cast<unsigned char>(value & 0xff);
    }
  }

  const std::filesystem::path tempPath = outputPath.string() + ".part";
  {
    std::ofstream out(tempPath, std::ios::binary | std::ios::trunc);
    if (!out) return fail("can not write " + tempPath.string() + ": " + std::strerror(errno));
    out.imbue(std::locale::classic());
    const double minutes = latStep * 60.0;
    out << "P5\n"
        << "# Geoid file in PGM format for the GeographicLib::Geoid class\n"
        << "# Description WGS84 EGM96, " << minutes << "-minute grid, converted from "
        << inputPath.filename().string() << "\n"
        << "# Offset " << kOffsetM << "\n"
        << "# Scale " << kScaleM << "\n"
        << "# Origin 90N 0E\n"
        << "# AREA_OR_POINT Point\n"
        << "# Vertical_Datum WGS84\n"
        << cols << " " << rows << "\n"
        << "65535\n";
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    out.close();
    if (!out) {
      const int error = errno;  // the failed write's reason, before the removal
      std::filesystem::remove(tempPath);
      return fail("writing " + tempPath.string() + " failed: " + std::strerror(error));
    }
  }
  std::error_code ec;
  std::filesystem::rename(tempPath, outputPath, ec);
  if (ec) {
    std::filesystem::remove(tempPath);
    return fail("can not rename to " + outputPath.string() + ": " + ec.message());
  }
  return 0;
}
