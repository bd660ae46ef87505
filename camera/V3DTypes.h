#pragma once
// Fixed-size vectors and matrices of the bundle adjuster's camera model.
//
// Plain values of doubles. A Mat3 is stored row by row (entry (r, c) at
// position 3r + c of data()), so a Mat3 can be handed to code that expects a
// row-major 3x3 array. Eigen's fixed-size types leave their entries
// uninitialised on default construction: set them before reading.

#include <Eigen/Core>

namespace V3D {

using Vec2 = Eigen::Vector2d;
using Vec3 = Eigen::Vector3d;
using Mat3 = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;

}  // namespace V3D
