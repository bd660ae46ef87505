/*
 * Checks the bundle adjuster's dense algebra against Eigen: the SVD against JacobiSVD and its own
 * reconstruction, the dense containers and product helpers, the rotation-vector exponential and
 * 3x3 orthonormalisation, and the lens-distortion Jacobian against central differences. The two
 * converters copy element by element between Eigen and V3D matrices, so every check can be written
 * as an Eigen expression. Each random stream is seeded, so every run draws the same matrices.
 */
#include "bundle/V3DDenseMatrix.h"
#include "bundle/V3DLensDistortion.h"
#include "bundle/V3DMatrix3x3.h"
#include "bundle/V3DSvd.h"

#include <Eigen/Geometry>
#include <Eigen/SVD>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Element-wise copy through operator(), so the check does not depend on how either type lays out
// its storage.
V3D::DenseMatrix toDense(const Eigen::MatrixXd& m) {
  V3D::DenseMatrix d(uint32_t(m.rows()), uint32_t(m.cols()));
  for (int r = 0; r < m.rows(); ++r)
    for (int c = 0; c < m.cols(); ++c) d(r, c) = m(r, c);
  return d;
}

Eigen::MatrixXd toEigen(const V3D::DenseMatrix& d) {
  Eigen::MatrixXd m(d.rows(), d.cols());
  for (uint32_t r = 0; r < d.rows(); ++r)
    for (uint32_t c = 0; c < d.cols(); ++c) m(r, c) = d(r, c);
  return m;
}

// Square, tall and 1x1 shapes only; wide input is refused and is tested separately. Tolerances are
// relative to Eigen's largest singular value.
TEST(V3DSvd, MatchesEigenAndReconstructs) {
  struct Case { int rows, cols; };
  const Case cases[] = {{3, 3}, {9, 9}, {12, 12}, {20, 9}, {4, 3}, {1, 1}};
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> uniform(-1, 1);
  for (const Case& c : cases) {
    for (int trial = 0; trial < 5; ++trial) {
      SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " trial " << trial);
      Eigen::MatrixXd a(c.rows, c.cols);
      // Fills through data() in Eigen's column-major order; each trial draws fresh values.
      for (int i = 0; i < a.size(); ++i) a.data()[i] = uniform(rng);
      const V3D::SVD svd(toDense(a));
      ASSERT_TRUE(svd.converged());
      const Eigen::JacobiSVD<Eigen::MatrixXd> reference(a);
      const double largest = reference.singularValues()(0);
      Eigen::VectorXd s(c.cols);
      for (int i = 0; i < c.cols; ++i) {
        s(i) = svd.singularValues()[i];
        // Compared index by index, so both results must be sorted in descending order; the loop
        // also checks that order and that no value is negative.
        EXPECT_NEAR(s(i), reference.singularValues()(i), 1e-12 * largest);
        if (i > 0) {
          EXPECT_LE(s(i), s(i - 1));
        }
        EXPECT_GE(s(i), 0.0);
      }
      // u has as many columns as a, so the thin product u diag(s) v^T must rebuild a directly.
      const Eigen::MatrixXd u = toEigen(svd.leftSingularVectors());
      const Eigen::MatrixXd v = toEigen(svd.V());
      EXPECT_LT((u * s.asDiagonal() * v.transpose() - a).norm(), 1e-12 * largest);
      // Only the columns of u are checked for orthonormality, against a cols x cols identity,
      // because u is not square for tall input.
      EXPECT_LT((u.transpose() * u - Eigen::MatrixXd::Identity(c.cols, c.cols)).norm(), 1e-12);
      EXPECT_LT((v.transpose() * v - Eigen::MatrixXd::Identity(c.cols, c.cols)).norm(), 1e-12);
    }
  }
}

TEST(V3DSvd, SpecialInputs) {
  // A rotation has unit singular values and U V^T equal to itself.
  const Eigen::Matrix3d rotation = Eigen::AngleAxisd(1.1, Eigen::Vector3d(0.3, 1, -0.2).normalized()).toRotationMatrix();
  const V3D::SVD svdRotation(toDense(rotation));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(svdRotation.singularValues()[i], 1.0, 1e-14);
  // With all three singular values equal to 1, U V^T is the orthogonal polar factor, which is the
  // rotation itself however the repeated singular vectors are chosen.
  EXPECT_LT((toEigen(svdRotation.U()) * toEigen(svdRotation.V()).transpose() - rotation).norm(), 1e-14);

  // A zero matrix has zero singular values.
  const V3D::SVD svdZero(toDense(Eigen::MatrixXd::Zero(4, 3)));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(svdZero.singularValues()[i], 0.0);

  // A wide matrix is refused with the documented message.
  try {
    // The constructor must throw; FAIL records the case where it returns.
    V3D::SVD wide(toDense(Eigen::MatrixXd::Ones(2, 3)));
    FAIL() << "no exception";
  } catch (const V3D::Exception& e) {
    EXPECT_STREQ(e.what(), "SVD: #columns > #rows for the provided matrix. Please apply SVD on A^T.");
  }

  // Non-finite input ends after a bounded number of sweeps instead of hanging.
  Eigen::MatrixXd nan = Eigen::MatrixXd::Random(5, 5);
  // One NaN is enough; only the converged flag is checked, not the values.
  nan(2, 3) = std::numeric_limits<double>::quiet_NaN();
  const V3D::SVD svdNan(toDense(nan));
  EXPECT_FALSE(svdNan.converged());
}

TEST(V3DDenseMatrix, ContainersAndProducts) {
  V3D::DenseVector v(2);
  v[0] = -3;
  v[1] = 2;
  // Largest absolute entry: |-3| = 3; an empty vector gives 0.
  EXPECT_EQ(V3D::infinityNorm(v), 3.0);
  EXPECT_EQ(V3D::infinityNorm(V3D::DenseVector()), 0.0);

  V3D::DenseMatrix a(3, 2);
  const double values[] = {1, 2, 3, 4, 5, 6};
  // The expected -4, -4 below hold only if data() is row-major: rows (1,2), (3,4), (5,6), so A^T x
  // = (1 - 5, 2 - 6).
  std::copy(values, values + 6, a.data());
  V3D::DenseVector x(3);
  x[0] = 1, x[1] = 0, x[2] = -1;
  V3D::DenseVector y(2);
  y[0] = 99, y[1] = 99;  // overwritten, not accumulated
  V3D::productAtv(a, x, y);
  EXPECT_EQ(y[0], -4.0);
  EXPECT_EQ(y[1], -4.0);

  // Output shapes follow each product: A^T A and A^T B are 2x2, A B^T is 3x3. Exact equality works
  // because all entries are small integers.
  V3D::DenseMatrix ata(2, 2), abt(3, 3), atb(2, 2);
  V3D::productAtA(a, ata);
  V3D::productABt(a, a, abt);
  V3D::productAtB(a, a, atb);
  const Eigen::MatrixXd ea = toEigen(a);
  EXPECT_EQ(toEigen(ata), ea.transpose() * ea);
  EXPECT_EQ(toEigen(atb), ea.transpose() * ea);
  EXPECT_EQ(toEigen(abt), ea * ea.transpose());

  // Assignment reallocates on a shape change and copies into place otherwise.
  V3D::DenseMatrix square(3, 3);
  // The buffer address is recorded so that a same-shape assignment can be shown to reuse it.
  const double* storage = square.data();
  V3D::DenseMatrix other(3, 3);
  V3D::setAllEntries(other, 7.0);
  square = other;
  EXPECT_EQ(square.data(), storage);
  EXPECT_EQ(square(2, 2), 7.0);
  V3D::DenseMatrix wide(2, 3);
  V3D::setAllEntries(wide, 1.0);
  square = wide;
  EXPECT_EQ(square.rows(), 2u);
  EXPECT_EQ(square(1, 2), 1.0);

  // Batch containers: views into one block; nothing for empty shapes.
  V3D::MatrixBlockArray blocks(3, 2, 4);
  ASSERT_TRUE(blocks.hasViews());
  EXPECT_EQ(blocks[1].data(), blocks[0].data() + 8);
  EXPECT_FALSE(blocks[1].ownsData());
  // A zero count or a zero dimension gives no views.
  EXPECT_FALSE(V3D::MatrixBlockArray(0, 2, 2).hasViews());
  EXPECT_FALSE(V3D::MatrixBlockArray(5, 2, 0).hasViews());
  EXPECT_FALSE(V3D::VectorArray(4, 0).hasViews());
  V3D::VectorArray vectors(2, 3);
  EXPECT_EQ(vectors[1].data(), vectors[0].data() + 3);
}

TEST(V3DMatrix3x3, RotationFromRotationVector) {
  EXPECT_EQ(V3D::rotationFromRotationVector(V3D::Vec3::Zero()), V3D::Mat3::Identity());
  // A small step still turns: the series below 1e-6 joins the closed form
  // above it.
  const V3D::Mat3 tiny = V3D::rotationFromRotationVector(V3D::Vec3(1e-6, 0, 0));
  // For w = (1e-6, 0, 0), R is about I + [w]x, whose (2,1) entry is +1e-6 and (1,2) entry is
  // -1e-6.
  EXPECT_NEAR(tiny(2, 1), 1e-6, 1e-20);
  EXPECT_NEAR(tiny(1, 2), -1e-6, 1e-20);
  EXPECT_NEAR((tiny.transpose() * tiny - V3D::Mat3::Identity()).norm(), 0.0, 1e-15);
  // The values just below and above 1e-6 probe both sides of the switch. With w = t(0.6, -0.8, 0),
  // [w]x has (0,2) = w_y = -0.8t and (1,2) = -w_x = -0.6t.
  for (const double t : {1e-6 * (1 - 1e-9), 1e-6 * (1 + 1e-9), 1e-9, 1e-12}) {
    const V3D::Vec3 w = t * V3D::Vec3(0.6, -0.8, 0);
    const V3D::Mat3 r = V3D::rotationFromRotationVector(w);
    EXPECT_NEAR(r(0, 2), -0.8 * t, 1e-12 * t) << t;
    EXPECT_NEAR(r(1, 2), -0.6 * t, 1e-12 * t) << t;
    EXPECT_LT((r.transpose() * r - V3D::Mat3::Identity()).norm(), 1e-15) << t;
  }
  const V3D::Mat3 small = V3D::rotationFromRotationVector(V3D::Vec3(0, 2e-6, 0));
  EXPECT_NE(small, V3D::Mat3::Identity());
  // Turning about y puts w_y = 2e-6 into entry (0,2).
  EXPECT_NEAR(small(0, 2), 2e-6, 1e-17);

  const V3D::Vec3 axis = V3D::Vec3(1, 2, -2).normalized();
  const V3D::Mat3 halfTurn = V3D::rotationFromRotationVector(M_PI * axis);
  // A turn by pi about unit axis a is 2 a a^T - I.
  const V3D::Mat3 expected = 2 * axis * axis.transpose() - V3D::Mat3::Identity();
  EXPECT_LT((halfTurn - expected).norm(), 1e-14);

  const V3D::Vec3 omega(0.3, -0.4, 0.2);
  const Eigen::Matrix3d reference = Eigen::AngleAxisd(omega.norm(), omega.normalized()).toRotationMatrix();
  EXPECT_LT((V3D::rotationFromRotationVector(omega) - reference).norm(), 1e-15);
}

TEST(V3DMatrix3x3, Orthonormalize) {
  V3D::Mat3 rotation = Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, 1, 0).normalized()).toRotationMatrix();
  V3D::Mat3 m = rotation;
  V3D::orthonormalizeMatrix3x3(m);
  EXPECT_LT((m - rotation).norm(), 1e-15);

  // diag(1, 1, -1) must come back unchanged, so the routine keeps a reflection and does not force
  // determinant +1.
  V3D::Mat3 reflection = V3D::Vec3(1, 1, -1).asDiagonal();
  V3D::orthonormalizeMatrix3x3(reflection);
  EXPECT_LT((reflection - V3D::Mat3(V3D::Vec3(1, 1, -1).asDiagonal())).norm(), 1e-15);

  V3D::Mat3 noisy = rotation;
  // Only orthogonality is checked after the 1e-3 disturbance, not closeness to the rotation.
  noisy(0, 1) += 1e-3;
  V3D::orthonormalizeMatrix3x3(noisy);
  EXPECT_LT((noisy * noisy.transpose() - V3D::Mat3::Identity()).norm(), 1e-14);

  V3D::Mat3 scaled = rotation;
  V3D::scaleMatrix3x3(2.0, scaled);
  EXPECT_EQ(scaled, 2.0 * rotation);
}

TEST(V3DLensDistortion, JacobianMatchesDifferences) {
  const V3D::LensDistortion none;
  // The default distortion has exactly the identity Jacobian.
  EXPECT_EQ(none.jacobianWrtUndistortedPoint(0.3, -0.7), Eigen::Matrix2d::Identity());

  const V3D::LensDistortion lens{-0.12, 0.03, 0.002, -0.004};
  const double points[][2] = {{0.1, 0.2}, {-0.4, 0.35}, {0.6, -0.5}};
  for (const auto& p : points) {
    const Eigen::Matrix2d d = lens.jacobianWrtUndistortedPoint(p[0], p[1]);
    // The Jacobian must be exactly symmetric.
    EXPECT_EQ(d(0, 1), d(1, 0));
    // The central-difference error is of order h^2, about 1e-12, well inside the 1e-8 tolerance.
    const double h = 1e-6;
    const V3D::Vec2 dx = (lens(p[0] + h, p[1]) - lens(p[0] - h, p[1])) / (2 * h);
    const V3D::Vec2 dy = (lens(p[0], p[1] + h) - lens(p[0], p[1] - h)) / (2 * h);
    EXPECT_NEAR(d(0, 0), dx(0), 1e-8);
    EXPECT_NEAR(d(1, 0), dx(1), 1e-8);
    EXPECT_NEAR(d(0, 1), dy(0), 1e-8);
    EXPECT_NEAR(d(1, 1), dy(1), 1e-8);
  }
}

}  // namespace
