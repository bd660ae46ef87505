/*
 * Implements a pinhole model with two radial (k1, k2) and two tangential (p1, p2) distortion
 * terms. It converts to Eigen, V3D and OpenCV matrices and has a binary record form gated by file
 * version and a whitespace-separated text form. pixelToNormalised maps pixels into normalised
 * coordinates, and distortPixel and undistortPixel map back; distortion is applied between the
 * two.
 */
#include "camera/Intrinsics.h"

#include "camera/ExifReader.h"
#include "camera/RecordFields.h"
#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"
#include "core/FileUtils.h"
#include "core/Log.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <locale>
#include <ostream>
#include <sstream>

using namespace record_fields;

// Starts with square pixels, a focal length equal to the width and the principal point at the
// centre; 4000 x 3000 gives focal 4000 and principal point (2000, 1500).
Intrinsics::Intrinsics(int imageWidth, int imageHeight)
    : focalX(imageWidth),
      focalY(imageWidth),
      principalX(imageWidth * 0.5),
      principalY(imageHeight * 0.5),
      width(imageWidth),
      height(imageHeight) {}

// Only the x focal length and the size are copied; skew and distortion are not, and the principal
// point moves to the centre.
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

// Width and height are truncated: width 4001 scaled by 0.5 gives 2000. The focal lengths and
// principal point stay unrounded.
void Intrinsics::scale(double factor) {
  focalX *= factor;
  focalY *= factor;
  principalX *= factor;
  principalY *= factor;
  width = static_cast<int>(width * factor);
  height = static_cast<int>(height * factor);
}

// Only the focal lengths get the tolerance; every other field must match exactly.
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

// Records older than firstVersionWithIntrinsics leave the object unchanged and count as success.
// The slot between k2 and p1 is read and discarded, so this field order must stay in step with
// write.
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

Eigen::Vector4d Intrinsics::getDistortion() const { return Eigen::Vector4d(k1, k2, p1, p2); }

void Intrinsics::setDistortion(const Eigen::Vector4d& k1k2p1p2) {
  k1 = k1k2p1p2[0];
  k2 = k1k2p1p2[1];
  p1 = k1k2p1p2[2];
  p2 = k1k2p1p2[3];
}

void Intrinsics::setFromK(const V3D::Mat3& k) {
  focalX = k(0, 0);
  skew = k(0, 1);
  principalX = k(0, 2);
  focalY = k(1, 1);
  principalY = k(1, 2);
}

Eigen::Matrix3d Intrinsics::getK() const {
  Eigen::Matrix3d k;
  k << focalX, skew, principalX, 0, focalY, principalY, 0, 0, 1;
  return k;
}

V3D::Mat3 Intrinsics::getV3DK() const { return getK(); }

// Dividing by focalX makes entry (0,0) equal 1; focal 4000 and principal x 2000 give 0.5. Entry
// (2,2) is reset because the division scaled it too.
V3D::Mat3 Intrinsics::getNormalisedV3DK() const {
  V3D::Mat3 k = getK() / focalX;
  k(2, 2) = 1.0;
  return k;
}

cv::Mat Intrinsics::getCvK() const {
  return (cv::Mat_<double>(3, 3) << focalX, skew, principalX, 0, focalY, principalY, 0, 0, 1);
}

cv::Mat Intrinsics::getCvDistortion() const { return (cv::Mat_<double>(4, 1) << k1, k2, p1, p2); }

// Skew is dropped and focalX serves both axes; `centred` replaces the principal point with the
// image centre.
cv::Mat Intrinsics::getUndistortedCvK(bool centred) const {
  const double px = centred ? width * 0.5 : principalX;
  const double py = centred ? height * 0.5 : principalY;
  return (cv::Mat_<double>(3, 3) << focalX, 0, px, 0, focalX, py, 0, 0, 1);
}

namespace {

// The distortion model on a point of either frame.
Eigen::Vector2d distort(const Intrinsics& in, double x, double y) {
  const double r2 = x * x + y * y;
  const double radial = 1 + in.k1 * r2 + in.k2 * r2 * r2;
  return Eigen::Vector2d(x * radial + 2 * in.p1 * x * y + in.p2 * (r2 + 2 * x * x),
                         y * radial + 2 * in.p2 * x * y + in.p1 * (r2 + 2 * y * y));
}

}  // namespace

Eigen::Vector2d Intrinsics::distortNormalised(const Eigen::Vector2d& undistorted) const {
  return distort(*this, undistorted.x(), undistorted.y());
}

Eigen::Vector2d Intrinsics::undistortNormalised(const Eigen::Vector2d& distorted) const {
  // Fixed-point iteration x <- (xd - tangential(x)) / radial(x), as in
  // OpenCV's cvUndistortPoints; five steps, by design without a convergence test.
  const double xd = distorted.x(), yd = distorted.y();
  double x = xd, y = yd;
  for (int i = 0; i < 5; ++i) {
    const double r2 = x * x + y * y;
    const double f = 1 / (1 + k1 * r2 + k2 * r2 * r2);
    const double nx = (xd - (p2 * (2 * x * x + r2) + 2 * p1 * x * y)) * f;
    const double ny = (yd - (p1 * (2 * y * y + r2) + 2 * p2 * x * y)) * f;
    x = nx;
    y = ny;
  }
  return Eigen::Vector2d(x, y);
}

Eigen::Vector2d Intrinsics::pixelToNormalised(const Eigen::Vector2d& pixel) const {
  // Normalised y points up. With principal y 1500 and focal 4000, pixel y 2500 gives -0.25.
  return Eigen::Vector2d((pixel.x() - principalX) / focalX, -(pixel.y() - principalY) / focalY);
}

Eigen::Vector2d Intrinsics::pixelToUndistortedNormalised(const Eigen::Vector2d& pixel) const {
  return undistortNormalised(pixelToNormalised(pixel));
}

Eigen::Vector2d Intrinsics::distortPixel(const Eigen::Vector2d& idealPixel) const {
  const Eigen::Vector2d d = distortNormalised(pixelToNormalised(idealPixel));
  // Undoes pixelToNormalised, including its y flip, after distorting.
  return Eigen::Vector2d(focalX * d.x() + principalX, principalY - focalY * d.y());
}

Eigen::Vector2d Intrinsics::undistortPixel(const Eigen::Vector2d& observedPixel) const {
  const Eigen::Vector2d u = pixelToUndistortedNormalised(observedPixel);
  return Eigen::Vector2d(focalX * u.x() + principalX, principalY - focalY * u.y());
}

Eigen::Vector2d Intrinsics::project(const Eigen::Vector3d& pointInCamera, bool applyDistortion) const {
  // The point must lie off the z = 0 plane, because this divides by depth. Here y is mapped
  // without the flip of pixelToNormalised, and skew adds to x.
  Eigen::Vector2d p(pointInCamera.x() / pointInCamera.z(), pointInCamera.y() / pointInCamera.z());
  if (applyDistortion) p = distort(*this, p.x(), p.y());
  return Eigen::Vector2d(focalX * p.x() + skew * p.y() + principalX, focalY * p.y() + principalY);
}

std::ostream& operator<<(std::ostream& out, const Intrinsics& in) {
  out.precision(18);
  out << in.focalX << " " << in.skew << " " << in.principalX << " " << in.focalY << " " << in.principalY << " "
      << in.k1 << " " << in.k2 << " " << in.p1 << " " << in.p2 << " " << in.width << " " << in.height;
  return out;
}

bool Intrinsics::load(const BPath& path) {
  // False only before any reading: when the path is refused or cannot be opened.
  if (refuseNonRegularFile(path)) return false;
  std::ifstream in(path);
  if (!in) return false;
  in.imbue(std::locale::classic());  // '.' as the decimal point in any locale
  // Stream extraction leaves the field untouched when it fails (the stream
  // then stops), which keeps the later fields as they were.
  double* doubles[] = {&focalX, &skew, &principalX, &focalY, &principalY, &k1, &k2, &p1, &p2};
  for (double* value : doubles) {
    double read = 0;
    // A short or malformed file still returns true; fields before the bad token take the read
    // values, and the rest keep theirs.
    if (!(in >> read)) return true;
    *value = read;
  }
  for (int* value : {&width, &height}) {
    int read = 0;
    if (!(in >> read)) return true;
    *value = read;
  }
  return true;
}

bool Intrinsics::save(const BPath& path) const {
  BufferedFileWriter writer(path);
  if (writer.hasError()) return false;
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << *this;
  writer << text.str();
  return writer.close();
}

void Intrinsics::print() const {
  LOG_INFO("Using Calibration values: \n"
           << "FOCAL_X     = " << focalX << "\n"
           << "SKEW        = " << skew << "\n"
           << "PRINCIPAL_X = " << principalX << "\n"
           << "FOCAL_Y     = " << focalY << "\n"
           << "PRINCIPAL_Y = " << principalY << "\n"
           << "K_1         = " << k1 << "\n"
           << "K_2         = " << k2 << "\n"
           << "P_1         = " << p1 << "\n"
           << "P_2         = " << p2 << "\n"
           << "Width       = " << width << "\n"
           << "Height      = " << height << "\n");
}

bool Intrinsics::initFromExif(const ExifReader& exif, int imageWidth, int imageHeight, std::string& cameraName,
                              bool& has35mmEquivalent) {
  has35mmEquivalent = false;
  if (!exif.isValid()) return false;
  // A focal length of 0 px would make every projection infinite: without a
  // usable focal length the block is as good as none, and the caller takes
  // its no-EXIF path.
  const auto usable = [](double focalMm) { return std::isfinite(focalMm) && focalMm > 0; };
  double focal = 0;
  // The 35 mm equivalent focal length is preferred. The real focal length is the fallback when the
  // equivalent is missing, not finite or not positive.
  bool equivalent = exif.getFocalLength35mm(focal) && usable(focal);
  if (!equivalent && !(exif.getFocalLength(focal) && usable(focal))) return false;
  // Converts millimetres to pixels on a 36 mm wide frame: width 6000 and 24 mm give 4000 px. A
  // real focal length is scaled the same way.
  const double focalPx = imageWidth / 36.0 * focal;
  // Rejects an image width of 0 or less, which would give a focal length that is not positive.
  if (!usable(focalPx)) return false;
  // Every false return happens before this point, so on failure all fields and cameraName keep
  // their values.
  has35mmEquivalent = equivalent;
  std::string name;
  cameraName = exif.getCameraName(name) ? name : std::string();
  width = imageWidth;
  height = imageHeight;
  principalX = width * 0.5;
  principalY = height * 0.5;
  skew = k1 = k2 = p1 = p2 = 0;
  focalX = focalY = focalPx;
  return true;
}
