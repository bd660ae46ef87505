#include "bundle/V3DMatrix3x3.h"

#include "bundle/V3DSvd.h"

#include <cmath>

namespace V3D {

Mat3 rotationFromRotationVector(const Vec3& omega) {
  const double theta = omega.norm();
  Mat3 r = Mat3::Identity();
  if (theta == 0) return r;
  Mat3 j;
  j << 0, -omega.z(), omega.y(), omega.z(), 0, -omega.x(), -omega.y(), omega.x(), 0;
  const Mat3 j2 = j * j;
  // Below 1e-6 the two factors are 1 and 1/2 to within t^2/6 < 2e-13, where
  // the quotients would lose digits: the series keeps the small steps that
  // the last iterations of an adjustment take.
  if (theta <= 1e-6) return r + j + 0.5 * j2;
  r += (std::sin(theta) / theta) * j + ((1 - std::cos(theta)) / (theta * theta)) * j2;
  return r;
}

void orthonormalizeMatrix3x3(Mat3& m) {
  DenseMatrix d(3, 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) d(r, c) = m(r, c);
  const SVD svd(d);
  const DenseMatrix u = svd.leftSingularVectors();
  DenseMatrix uvt(3, 3);
  productABt(u, svd.V(), uvt);
  m = copyToMat3(uvt);
}

Mat3 copyToMat3(const DenseMatrix& d) {
  Mat3 m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m(r, c) = d(r, c);
  return m;
}

}  // namespace V3D
