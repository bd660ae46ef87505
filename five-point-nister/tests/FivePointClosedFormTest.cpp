// The generated closed forms against a slow polynomial expansion done with loops.
#include "five-point-nister/FivePointClosedForm.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>

namespace {

// Polynomial in x, y, z as a map from exponents to coefficients.
using Exponents = std::array<int, 3>;
using Poly = std::map<Exponents, double>;

// Multiplies every term of a with every term of b, adding exponents and accumulating coefficients;
// terms that cancel stay as zero entries, which reads the same as absent ones.
Poly operator*(const Poly& a, const Poly& b) {
  Poly r;
  for (const auto& [ea, ca] : a)
    for (const auto& [eb, cb] : b) r[{ea[0] + eb[0], ea[1] + eb[1], ea[2] + eb[2]}] += ca * cb;
  return r;
}
// a is taken by value and becomes the result, so b's terms are added into a copy.
Poly operator+(Poly a, const Poly& b) {
  for (const auto& [e, c] : b) a[e] += c;
  return a;
}
Poly scaled(Poly a, double s) {
  for (auto& entry : a) entry.second *= s;
  return a;
}
using PolyMatrix = std::array<std::array<Poly, 3>, 3>;

// Entries of r start as empty polynomials, i.e. zero, so the k-sum can accumulate into them.
PolyMatrix multiply(const PolyMatrix& a, const PolyMatrix& b) {
  PolyMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] = r[i][j] + a[i][k] * b[k][j];
  return r;
}
PolyMatrix transposed(const PolyMatrix& a) {
  PolyMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[j][i];
  return r;
}
// Leibniz formula: the first three permutations are even and take sign +1, the last three are
// single swaps and take -1.
Poly determinant(const PolyMatrix& m) {
  const int perms[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
  Poly det;
  for (int p = 0; p < 6; ++p)
    det = det + scaled(m[0][perms[p][0]] * m[1][perms[p][1]] * m[2][perms[p][2]], p < 3 ? 1.0 : -1.0);
  return det;
}

// Column order of A: column c holds the coefficient of x^a y^b z^c for kMonomials[c]; column 19 is
// the constant term.
const Exponents kMonomials[20] = {{3, 0, 0}, {0, 3, 0}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 0}, {0, 2, 1},
                                  {0, 2, 0}, {1, 1, 1}, {1, 1, 0}, {1, 0, 2}, {1, 0, 1}, {1, 0, 0}, {0, 1, 2},
                                  {0, 1, 1}, {0, 1, 0}, {0, 0, 3}, {0, 0, 2}, {0, 0, 1}, {0, 0, 0}};

// e holds four row-major 3x3 matrices at offsets 0, 9, 18 and 27, giving E = x e0 + y e9 + z e18 +
// e27.
std::array<double, 200> referenceCoefficientMatrix(const double* e) {
  PolyMatrix E;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int k = 3 * i + j;
      E[i][j] = Poly{{{1, 0, 0}, e[k]}, {{0, 1, 0}, e[9 + k]}, {{0, 0, 1}, e[18 + k]}, {{0, 0, 0}, e[27 + k]}};
    }
  const PolyMatrix EEt = multiply(E, transposed(E));
  // trace(E E^T), a quadratic in x, y and z.
  const Poly trace = EEt[0][0] + EEt[1][1] + EEt[2][2];
  const PolyMatrix EEtE = multiply(EEt, E);
  std::array<Poly, 10> rows;
  // Row 0 is det E; rows 1 to 9 are the entries of E E^T E - trace(E E^T) E / 2, in row-major
  // order.
  rows[0] = determinant(E);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rows[1 + 3 * i + j] = EEtE[i][j] + scaled(trace * E[i][j], -0.5);

  // Zero-filled, so a monomial missing from a row's polynomial yields a zero coefficient.
  std::array<double, 200> A{};
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 20; ++c) {
      const auto found = rows[r].find(kMonomials[c]);
      // Row-major 10 x 20 layout: entry (r, c) sits at 20 r + c.
      A[20 * r + c] = found == rows[r].end() ? 0.0 : found->second;
    }
  return A;
}

TEST(FivePointClosedForm, CoefficientMatrixMatchesPolynomialExpansion) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (int trial = 0; trial < 5; ++trial) {
    double e[36];
    for (double& v : e) v = value(rng);
    double A[200];
    // All four basis matrices are random, so every monomial column gets a nonzero coefficient to
    // compare.
    fivePointCoefficientMatrix(e, A);
    const std::array<double, 200> expected = referenceCoefficientMatrix(e);
    for (int i = 0; i < 200; ++i) ASSERT_NEAR(A[i], expected[i], 1e-12) << "entry " << i;
  }
}

// With x, y and z absent, every term containing one of them must come out as exactly 0.0, not just
// small.
TEST(FivePointClosedForm, OnlyConstantColumnWhenXYZAreZero) {
  double e[36] = {};
  const double W[9] = {0.3, -0.2, 0.5, 0.1, 0.7, -0.4, 0.6, 0.2, -0.1};
  for (int i = 0; i < 9; ++i) e[27 + i] = W[i];
  double A[200];
  fivePointCoefficientMatrix(e, A);
  const std::array<double, 200> expected = referenceCoefficientMatrix(e);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 20; ++c) {
      // Only the constant column is expected to be nonzero.
      if (c == 19) {
        EXPECT_NEAR(A[20 * r + c], expected[20 * r + c], 1e-15);
      } else {
        EXPECT_EQ(A[20 * r + c], 0.0) << r << "," << c;
      }
    }
  // Cofactor expansion along W's first row; it must equal row 0, column 19 of A, the constant term
  // of det E.
  const double detW = W[0] * (W[4] * W[8] - W[5] * W[7]) - W[1] * (W[3] * W[8] - W[5] * W[6]) +
                      W[2] * (W[3] * W[7] - W[4] * W[6]);
  EXPECT_NEAR(A[19], detW, 1e-15);
}

// Coefficients of det B(z) by multiplying out the polynomial entries.
std::array<double, 11> referenceDeterminantPolynomial(const double* B) {
  using ZPoly = std::array<double, 5>;  // ascending powers of z
  // B holds three rows of 13 coefficients. Columns 0 and 1 are cubics in z with the z^3
  // coefficient first (b[0..3], b[4..7]); column 2 is a quartic from b[8..12]. Each is reversed
  // into ascending powers.
  auto entry = [&](int r, int c) {
    const double* b = B + 13 * r;
    ZPoly p{};
    if (c == 0) p = {b[3], b[2], b[1], b[0], 0};
    if (c == 1) p = {b[7], b[6], b[5], b[4], 0};
    if (c == 2) p = {b[12], b[11], b[10], b[9], b[8]};
    return p;
  };
  // The degrees add up to at most 3 + 3 + 4 = 10, hence 11 coefficients.
  std::array<double, 11> c{};
  const int perms[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
  for (int p = 0; p < 6; ++p) {
    const ZPoly a = entry(0, perms[p][0]), b = entry(1, perms[p][1]), d = entry(2, perms[p][2]);
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 5; ++k)
          if (i + j + k <= 10) c[i + j + k] += (p < 3 ? 1.0 : -1.0) * a[i] * b[j] * d[k];
  }
  return c;
}

TEST(FivePointClosedForm, DeterminantPolynomialMatchesExpansion) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  for (int trial = 0; trial < 5; ++trial) {
    double B[39];
    for (double& v : B) v = value(rng);
    double c[11];
    fivePointDeterminantPolynomial(B, c);
    const std::array<double, 11> expected = referenceDeterminantPolynomial(B);
    // Both sides list coefficients in ascending powers of z.
    for (int k = 0; k < 11; ++k) EXPECT_NEAR(c[k], expected[k], 1e-12) << "z^" << k;
  }
}

}  // namespace
