#include "camera/Intrinsics.h"

#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int firstVersionWithIntrinsics = 3;

bool readDouble(BufferedFileReader& reader, double& value) {
  double read = 0;
  if (reader.read(&read, 8) != 8) return false;
  value = read;
  return true;
}

bool readInt(BufferedFileReader& reader, int& value) {
  int32_t read = 0;
  if (reader.read(&read, 4) != 4) return false;
  value = read;
  return true;
}

}  // namespace

Intrinsics::Intrinsics(int imageWidth, int imageHeight)
    : focalX(imageWidth),
      focalY(imageWidth),
      principalX(imageWidth * 0.5),
      principalY(imageHeight * 0.5),
      width(imageWidth),
      height(imageHeight) {}

Intrinsics Intrinsics::fromSimple() const {
  Intrinsics simple;
  simple.width = width;
  simple.height = height;
  simple.focalX = focalX;
  simple.focalY = focalX;
  simple.principalX = width * 0.5;
  simple.principalY = height * 0.5;
  return simple;
}

void Intrinsics::scale(double factor) {
  focalX *= factor;
  focalY *= factor;
  principalX *= factor;
  principalY *= factor;
  width = static_cast<int>(width * factor);
  height = static_cast<int>(height * factor);
}

bool Intrinsics::approxEqual(const Intrinsics& other, double tolerance) const {
  return std::abs(focalX - other.focalX) < tolerance && std::abs(focalY - other.focalY) < tolerance &&
         skew == other.skew && width == other.width && height == other.height &&
         principalX == other.principalX && principalY == other.principalY && k1 == other.k1 && k2 == other.k2 &&
         p1 == other.p1 && p2 == other.p2;
}

Eigen::Matrix4d Intrinsics::getAffineK4() const {
  Eigen::Matrix4d k = Eigen::Matrix4d::Identity();
  k(0, 0) = focalX;
  k(0, 1) = skew;
  k(0, 3) = principalX;
  k(1, 1) = focalY;
  k(1, 3) = principalY;
  return k;
}

bool Intrinsics::read(BufferedFileReader& reader, int version) {
  if (version < firstVersionWithIntrinsics) return true;
  double reserved = 0;
  bool ok = true;
  for (double* value : {&focalX, &focalY, &skew, &principalX, &principalY, &k1, &k2, &reserved, &p1, &p2})
    ok &= readDouble(reader, *value);
  ok &= readInt(reader, width);
  ok &= readInt(reader, height);
  return ok;
}

void Intrinsics::write(BufferedFileWriter& writer, int version) const {
  if (version < firstVersionWithIntrinsics) return;
  const double reserved = 0.0;
  for (double value : {focalX, focalY, skew, principalX, principalY, k1, k2, reserved, p1, p2}) writer.write8(value);
  writer.writeInt(width);
  writer.writeInt(height);
}
