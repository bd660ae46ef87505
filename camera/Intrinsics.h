#pragma once
// The camera model of one camera with one lens setting: focal lengths, skew,
// principal point, four lens-distortion coefficients and image size.
//
// K = [fx, skew, cx; 0, fy, cy; 0, 0, 1] maps camera coordinates (x right,
// y down, looking along +z) to pixels (u right, v down).
//
// Lens distortion is the Brown model in OpenCV's coefficient order k1, k2,
// p1, p2: with r2 = x^2 + y^2 and radial = 1 + k1 r2 + k2 r2^2,
//   xd = x radial + 2 p1 x y + p2 (r2 + 2 x^2)
//   yd = y radial + 2 p2 x y + p1 (r2 + 2 y^2).
// Two frames use it, and with p1 != 0 they do not agree; each keeps its own:
// - the pixel operations work in y-UP normalised coordinates,
//   x = (u - cx) / fx, y = -(v - cy) / fy, without skew (u = fx x + cx,
//   v = cy - fy y);
// - project() works in the y-DOWN camera frame, x = X / Z, y = Y / Z, and
//   applies K with its skew.
// None of the point operations checks its input: fx, fy or Z of 0 give
// infinities or NaN.
//
// Binary record (inside the scene file, container version v >= 3; nothing
// below), 88 bytes little-endian: fx, fy, skew, cx, cy, k1, k2, a reserved
// double (written 0.0, read and discarded), p1, p2 as doubles, then width
// and height as signed 32-bit integers.

#include "camera/V3DTypes.h"
#include "core/BPath.h"

#include <Eigen/Core>

#include <iosfwd>
#include <string>

class BufferedFileReader;
class BufferedFileWriter;
class ExifReader;
namespace cv {
class Mat;
}

struct Intrinsics {
  double focalX = 1.0;      // fx, pixels
  double focalY = 1.0;      // fy, pixels
  double skew = 0.0;        // pixels
  double principalX = 0.0;  // cx, pixels
  double principalY = 0.0;  // cy, pixels
  double k1 = 0.0;          // radial distortion
  double k2 = 0.0;
  double p1 = 0.0;          // tangential distortion
  double p2 = 0.0;
  int width = 0;            // pixels
  int height = 0;

  Intrinsics() = default;
  // fx = fy = width, principal point at the image centre, no skew or distortion.
  Intrinsics(int imageWidth, int imageHeight);

  // The camera of the undistorted image: same size, fx = fy = this fx,
  // principal point at the centre, no skew or distortion.
  Intrinsics fromSimple() const;

  // For resized photos: fx, fy, cx, cy times the factor; width and height
  // become their products with it truncated towards zero.
  void scale(double factor);

  // |fx - other.fx| and |fy - other.fy| strictly below the tolerance, every
  // other value exactly equal; any NaN makes it false.
  bool approxEqual(const Intrinsics& other, double tolerance) const;

  // (k1, k2, p1, p2).
  Eigen::Vector4d getDistortion() const;
  void setDistortion(const Eigen::Vector4d& k1k2p1p2);
  // fx = K(0,0), skew = K(0,1), cx = K(0,2), fy = K(1,1), cy = K(1,2); the rest is ignored.
  void setFromK(const V3D::Mat3& k);

  Eigen::Matrix3d getK() const;
  // K in the bundle adjuster's matrix type.
  V3D::Mat3 getV3DK() const;
  // K / fx with element (2,2) kept 1: [1, skew/fx, cx/fx; 0, fy/fx, cy/fx; 0, 0, 1].
  V3D::Mat3 getNormalisedV3DK() const;
  cv::Mat getCvK() const;          // 3x3 CV_64F
  cv::Mat getCvDistortion() const;  // 4x1 CV_64F: k1, k2, p1, p2
  // The camera of the undistorted image for OpenCV: [fx, 0, px; 0, fx, py;
  // 0, 0, 1], (px, py) the image centre when centred, else (cx, cy); fy unused.
  cv::Mat getUndistortedCvK(bool centred) const;
  // The 4x4 pixel matrix [fx, skew, 0, cx; 0, fy, 0, cy; 0, 0, 1, 0; 0, 0, 0, 1].
  Eigen::Matrix4d getAffineK4() const;

  // Normalised (y-up) coordinates through the distortion model.
  Eigen::Vector2d distortNormalised(const Eigen::Vector2d& undistorted) const;
  // The inverse by exactly five fixed-point iterations (no convergence test):
  // within 1e-4 for |k1| about 0.1 at r about 1.
  Eigen::Vector2d undistortNormalised(const Eigen::Vector2d& distorted) const;
  Eigen::Vector2d pixelToNormalised(const Eigen::Vector2d& pixel) const;
  Eigen::Vector2d pixelToUndistortedNormalised(const Eigen::Vector2d& pixel) const;
  // Ideal pixel -> where the lens puts it, and back.
  Eigen::Vector2d distortPixel(const Eigen::Vector2d& idealPixel) const;
  Eigen::Vector2d undistortPixel(const Eigen::Vector2d& observedPixel) const;
  // Pixel of a point in the camera frame (y down), optionally distorted.
  Eigen::Vector2d project(const Eigen::Vector3d& pointInCamera, bool applyDistortion) const;

  // The ".cal" file: one line "fx skew cx fy cy k1 k2 p1 p2 width height"
  // without a line end, doubles with 18 significant digits. load() reads the
  // values in that order separated by any whitespace; a value that does not
  // parse stops it, leaving that field and the later ones as they were. Both
  // return whether the file could be opened; neither logs.
  bool load(const BPath& path);
  bool save(const BPath& path) const;
  // Logs the values at INFO under "Using Calibration values: ".
  void print() const;

  // The intrinsics of a newly imported photo from its EXIF data: the given
  // image size, principal point at the centre, no skew or distortion, and
  // fx = fy = width / 36 x the 35-mm equivalent focal length (the true focal
  // length when no equivalent is known). False, with nothing changed but
  // has35mmEquivalent = false, when the photo has no EXIF or no usable focal
  // length (missing, zero, a zero denominator, or an image width that gives
  // no focal length above 0 px): the caller then treats the photo as one
  // without EXIF.
  bool initFromExif(const ExifReader& exif, int imageWidth, int imageHeight, std::string& cameraName,
                    bool& has35mmEquivalent);

  // Reads every item, also after one came up short; true only when all were
  // complete (fields read keep their values). Version below 3: reads nothing,
  // returns true. Logs nothing.
  bool read(BufferedFileReader& reader, int version);
  // Version below 3 writes nothing. Failures show in the writer's error flag.
  void write(BufferedFileWriter& writer, int version) const;
};

// The ".cal" text; sets the stream's precision to 18 and leaves it so.
std::ostream& operator<<(std::ostream& out, const Intrinsics& intrinsics);
