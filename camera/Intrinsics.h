#pragma once
// The camera model of one camera with one lens setting: focal lengths, skew,
// principal point, four lens-distortion coefficients and image size.
//
// K = [fx, skew, cx; 0, fy, cy; 0, 0, 1] maps camera coordinates (x right,
// y down, looking along +z) to pixels (u right, v down).
//
// Binary record (inside the scene file, container version v >= 3; nothing
// below), 88 bytes little-endian: fx, fy, skew, cx, cy, k1, k2, a reserved
// double (written 0.0, read and discarded), p1, p2 as doubles, then width
// and height as signed 32-bit integers.

#include <Eigen/Core>

class BufferedFileReader;
class BufferedFileWriter;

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

  // The 4x4 pixel matrix [fx, skew, 0, cx; 0, fy, 0, cy; 0, 0, 1, 0; 0, 0, 0, 1].
  Eigen::Matrix4d getAffineK4() const;

  // Reads every item, also after one came up short; true only when all were
  // complete (fields read keep their values). Version below 3: reads nothing,
  // returns true. Logs nothing.
  bool read(BufferedFileReader& reader, int version);
  // Version below 3 writes nothing. Failures show in the writer's error flag.
  void write(BufferedFileWriter& writer, int version) const;
};
