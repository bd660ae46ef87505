#pragma once
// Fixed-size 3x3 operations of the optimizers' parameter updates.

#include "bundle/V3DDenseMatrix.h"
#include "camera/V3DTypes.h"

namespace V3D {

// Rotation of the rotation vector omega (Rodrigues, t = |omega|):
// I + sin(t)/t [w]x + (1 - cos(t))/t^2 [w]x^2; for t <= 1e-6 its series
// I + [w]x + [w]x^2 / 2 (equal to double precision); the identity exactly
// for omega = 0.
Mat3 rotationFromRotationVector(const Vec3& omega);

// Replaces m by the nearest orthonormal matrix U V^T of its SVD. No
// determinant correction: a reflection stays a reflection.
void orthonormalizeMatrix3x3(Mat3& m);

// Multiplies every entry of m by s.
inline void scaleMatrix3x3(double s, Mat3& m) { m *= s; }

// Entry-by-entry copy of a 3x3 DenseMatrix.
Mat3 copyToMat3(const DenseMatrix& d);

}  // namespace V3D
