/*
 * Computes the singular value decomposition A = U diag(s) V^T of an m x n matrix with m >= n.
 * Householder reflections first reduce A to bidiagonal form, keeping the diagonal in s and the
 * superdiagonal in e. U and V are then built from the stored reflection vectors. Implicit-shift QR
 * sweeps with Givens rotations drive e to zero, and the rotations are applied to U and V along the
 * way. Converged values are made non-negative and sorted in descending order. A sweep budget caps
 * the QR steps and clears converged_ when it runs out.
 */
#include "bundle/V3DSvd.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace V3D {

SVD::SVD(const DenseMatrix& input) {
  const int m = int(input.rows());
  const int n = int(input.cols());
  if (m < n) throw Exception("SVD: #columns > #rows for the provided matrix. Please apply SVD on A^T.");
  m_ = m;
  n_ = n;
  const int nu = std::min(m, n);
  u_ = DenseMatrix(m, nu);
  v_ = DenseMatrix(n, n);
  // Because m >= n here, s has n entries and U is m x n.
  s_ = DenseVector(std::min(m + 1, n));
  setAllEntries(u_, 0.0);
  setAllEntries(v_, 0.0);
  setAllEntries(s_, 0.0);
  // A matrix with no columns leaves U, V and s zero-sized or zero-filled.
  if (n == 0) return;

  DenseMatrix a(input);
  DenseMatrix& U = u_;
  DenseMatrix& V = v_;
  DenseVector& s = s_;
  std::vector<double> e(n, 0.0);
  std::vector<double> work(m, 0.0);

  // Reduce A to bidiagonal form: diagonal in s, superdiagonal in e.
  const int nct = std::min(m - 1, n);
  const int nrt = std::max(0, std::min(n - 2, m));
  for (int k = 0; k < std::max(nct, nrt); ++k) {
    if (k < nct) {
      // Householder reflection of column k; its norm goes into s[k].
      s[k] = 0;
      // hypot builds the column norm without overflow or underflow from squaring.
      for (int i = k; i < m; ++i) s[k] = std::hypot(s[k], a(i, k));
      if (s[k] != 0.0) {
        // The norm takes the sign of a(k, k) so that adding 1 below cannot cancel.
        if (a(k, k) < 0.0) s[k] = -s[k];
        for (int i = k; i < m; ++i) a(i, k) /= s[k];
        a(k, k) += 1.0;
      }
      s[k] = -s[k];
    }
    for (int j = k + 1; j < n; ++j) {
      if (k < nct && s[k] != 0.0) {
        double t = 0;
        for (int i = k; i < m; ++i) t += a(i, k) * a(i, j);
        // t = -(v . a_j) / v_k applies the reflection with vector v (column k) to column j.
        t = -t / a(k, k);
        for (int i = k; i < m; ++i) a(i, j) += t * a(i, k);
      }
      // Row k after the column reflection is stored in e and becomes the vector of the row
      // reflection.
      e[j] = a(k, j);  // row k, to be reflected next
    }
    if (k < nct)
      for (int i = k; i < m; ++i) U(i, k) = a(i, k);
    if (k < nrt) {
      // Householder reflection of row k; its norm goes into e[k].
      e[k] = 0;
      for (int i = k + 1; i < n; ++i) e[k] = std::hypot(e[k], e[i]);
      if (e[k] != 0.0) {
        if (e[k + 1] < 0.0) e[k] = -e[k];
        for (int i = k + 1; i < n; ++i) e[i] /= e[k];
        e[k + 1] += 1.0;
      }
      e[k] = -e[k];
      if (k + 1 < m && e[k] != 0.0) {
        for (int i = k + 1; i < m; ++i) work[i] = 0.0;
        for (int j = k + 1; j < n; ++j)
          for (int i = k + 1; i < m; ++i) work[i] += e[j] * a(i, j);
        for (int j = k + 1; j < n; ++j) {
          const double t = -e[j] / e[k + 1];
          for (int i = k + 1; i < m; ++i) a(i, j) += t * work[i];
        }
      }
      for (int i = k + 1; i < n; ++i) V(i, k) = e[i];
    }
  }

  // The final bidiagonal matrix of order p.
  int p = std::min(n, m + 1);
  // When m == n, nct < n and the last diagonal entry is read directly, since no column reflection
  // reached it.
  if (nct < n) s[nct] = a(nct, nct);
  if (m < p) s[p - 1] = 0.0;
  if (nrt + 1 < p) e[nrt] = a(nrt, p - 1);
  // Zeroing the last superdiagonal entry ends the bidiagonal at order p.
  e[p - 1] = 0.0;

  // Form U from the column reflections.
  for (int j = nct; j < nu; ++j) {
    for (int i = 0; i < m; ++i) U(i, j) = 0.0;
    U(j, j) = 1.0;
  }
  // U is accumulated backwards, from the last reflection to the first, using the vectors stored in
  // its columns.
  for (int k = nct - 1; k >= 0; --k) {
    if (s[k] != 0.0) {
      for (int j = k + 1; j < nu; ++j) {
        double t = 0;
        for (int i = k; i < m; ++i) t += U(i, k) * U(i, j);
        t = -t / U(k, k);
        for (int i = k; i < m; ++i) U(i, j) += t * U(i, k);
      }
      for (int i = k; i < m; ++i) U(i, k) = -U(i, k);
      U(k, k) = 1.0 + U(k, k);
      for (int i = 0; i < k - 1; ++i) U(i, k) = 0.0;
    } else {
      for (int i = 0; i < m; ++i) U(i, k) = 0.0;
      U(k, k) = 1.0;
    }
  }

  // Form V from the row reflections.
  for (int k = n - 1; k >= 0; --k) {
    // Columns without a row reflection, or with a zero one, remain identity columns.
    if (k < nrt && e[k] != 0.0) {
      for (int j = k + 1; j < nu; ++j) {
        double t = 0;
        for (int i = k + 1; i < n; ++i) t += V(i, k) * V(i, j);
        t = -t / V(k + 1, k);
        for (int i = k + 1; i < n; ++i) V(i, j) += t * V(i, k);
      }
    }
    for (int i = 0; i < n; ++i) V(i, k) = 0.0;
    V(k, k) = 1.0;
  }

  // Main iteration for the singular values.
  const int pp = p - 1;
  const double eps = std::ldexp(1.0, -52);
  // The budget is kMaxSweepsPerValue QR steps per singular value for the whole decomposition, not
  // per value.
  long sweepsLeft = long(kMaxSweepsPerValue) * std::max(1, p);
  while (p > 0) {
    // kase 1: s[p-1] negligible; 2: s[k] negligible, k < p - 1;
    // 3: e[k-1] negligible, k < p - 1, QR step; 4: e[p-2] negligible, converged.
    int k;
    int kase;
    // The scan runs from the bottom for a negligible superdiagonal entry; k ends at -1 when none
    // is found.
    for (k = p - 2; k >= 0; --k) {
      if (std::fabs(e[k]) <= eps * (std::fabs(s[k]) + std::fabs(s[k + 1]))) {
        e[k] = 0.0;
        break;
      }
    }
    if (k == p - 2) {
      kase = 4;
    } else {
      int ks;
      for (ks = p - 1; ks > k; --ks) {
        const double t = (ks != p ? std::fabs(e[ks]) : 0.) + (ks != k + 1 ? std::fabs(e[ks - 1]) : 0.);
        if (std::fabs(s[ks]) <= eps * t) {
          s[ks] = 0.0;
          break;
        }
      }
      if (ks == k) {
        kase = 3;
      } else if (ks == p - 1) {
        kase = 1;
      } else {
        kase = 2;
        k = ks;
      }
    }
    // After the increment, k is the first index of the unreduced block that ends at p - 1.
    ++k;

    switch (kase) {
      case 1: {  // deflate negligible s[p-1]
        double f = e[p - 2];
        e[p - 2] = 0.0;
        // Rotations chase the leftover f upward through the block and are applied to the columns
        // of V.
        for (int j = p - 2; j >= k; --j) {
          double t = std::hypot(s[j], f);
          const double cs = s[j] / t;
          const double sn = f / t;
          s[j] = t;
          if (j != k) {
            f = -sn * e[j - 1];
            e[j - 1] = cs * e[j - 1];
          }
          for (int i = 0; i < n; ++i) {
            t = cs * V(i, j) + sn * V(i, p - 1);
            V(i, p - 1) = -sn * V(i, j) + cs * V(i, p - 1);
            V(i, j) = t;
          }
        }
        break;
      }
      case 2: {  // split at negligible s[k]
        double f = e[k - 1];
        e[k - 1] = 0.0;
        // Rotations push f along row k - 1 and are applied to the columns of U.
        for (int j = k; j < p; ++j) {
          double t = std::hypot(s[j], f);
          const double cs = s[j] / t;
          const double sn = f / t;
          s[j] = t;
          f = -sn * e[j];
          e[j] = cs * e[j];
          for (int i = 0; i < m; ++i) {
            t = cs * U(i, j) + sn * U(i, k - 1);
            U(i, k - 1) = -sn * U(i, j) + cs * U(i, k - 1);
            U(i, j) = t;
          }
        }
        break;
      }
      case 3: {  // one implicit-shift QR step
        // When the budget is used up, p = 0 ends the main loop and leaves the remaining values
        // unsorted.
        if (--sweepsLeft < 0) {
          converged_ = false;
          p = 0;
          break;
        }
        // Scaling by the largest magnitude keeps the shift computation from overflowing.
        const double scale = std::max({std::fabs(s[p - 1]), std::fabs(s[p - 2]), std::fabs(e[p - 2]),
                                       std::fabs(s[k]), std::fabs(e[k])});
        const double sp = s[p - 1] / scale;
        const double spm1 = s[p - 2] / scale;
        const double epm1 = e[p - 2] / scale;
        const double sk = s[k] / scale;
        const double ek = e[k] / scale;
        // b and c come from the trailing 2 x 2 block of B^T B; shift = c / (b + sign(b) sqrt(b^2 +
        // c)) is computed in this form to avoid cancellation.
        const double b = ((spm1 + sp) * (spm1 - sp) + epm1 * epm1) / 2.0;
        const double c = (sp * epm1) * (sp * epm1);
        double shift = 0.0;
        if (b != 0.0 || c != 0.0) {
          shift = std::sqrt(b * b + c);
          if (b < 0.0) shift = -shift;
          shift = c / (b + shift);
        }
        double f = (sk + sp) * (sk - sp) + shift;
        double g = sk * ek;
        // Each pass applies one rotation on the right (into V) and one on the left (into U),
        // moving the bulge g down one position.
        for (int j = k; j < p - 1; ++j) {
          double t = std::hypot(f, g);
          double cs = f / t;
          double sn = g / t;
          if (j != k) e[j - 1] = t;
          f = cs * s[j] + sn * e[j];
          e[j] = cs * e[j] - sn * s[j];
          g = sn * s[j + 1];
          s[j + 1] = cs * s[j + 1];
          for (int i = 0; i < n; ++i) {
            t = cs * V(i, j) + sn * V(i, j + 1);
            V(i, j + 1) = -sn * V(i, j) + cs * V(i, j + 1);
            V(i, j) = t;
          }
          t = std::hypot(f, g);
          cs = f / t;
          sn = g / t;
          s[j] = t;
          f = cs * e[j] + sn * s[j + 1];
          s[j + 1] = -sn * e[j] + cs * s[j + 1];
          g = sn * e[j + 1];
          e[j + 1] = cs * e[j + 1];
          if (j < m - 1) {
            for (int i = 0; i < m; ++i) {
              t = cs * U(i, j) + sn * U(i, j + 1);
              U(i, j + 1) = -sn * U(i, j) + cs * U(i, j + 1);
              U(i, j) = t;
            }
          }
        }
        e[p - 2] = f;
        break;
      }
      case 4: {  // convergence: make s[k] non-negative and sort it into place
        // A negative value is flipped and its V column negated, which keeps A = U diag(s) V^T
        // unchanged.
        if (s[k] <= 0.0) {
          s[k] = (s[k] < 0.0 ? -s[k] : 0.0);
          for (int i = 0; i <= pp; ++i) V(i, k) = -V(i, k);
        }
        // Adjacent swaps move s[k] down until the order is descending, swapping the matching
        // columns of U and V.
        while (k < pp) {
          if (s[k] >= s[k + 1]) break;
          std::swap(s[k], s[k + 1]);
          if (k < n - 1)
            for (int i = 0; i < n; ++i) std::swap(V(i, k + 1), V(i, k));
          if (k < m - 1)
            for (int i = 0; i < m; ++i) std::swap(U(i, k + 1), U(i, k));
          ++k;
        }
        --p;
        break;
      }
    }
  }
}

DenseMatrix SVD::leftSingularVectors() const {
  // With m >= n this is n columns, the full width of u_.
  const uint32_t cols = uint32_t(std::min(m_ + 1, n_));
  DenseMatrix result(uint32_t(m_), cols);
  for (int i = 0; i < m_; ++i)
    for (uint32_t j = 0; j < cols; ++j) result(i, j) = u_(i, j);
  return result;
}

}  // namespace V3D
