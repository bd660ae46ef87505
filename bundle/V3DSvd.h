#pragma once
// Singular value decomposition A = U diag(S) V^T of an m x n matrix, m >= n.
//
// The Golub-Kahan-Reinsch method as formulated in LINPACK's dsvdc and the
// public-domain JAMA package: Householder bidiagonalisation, then implicit-
// shift QR sweeps with both U and V accumulated. S is non-negative and in
// decreasing order. U is m x n, V is n x n.
//
// The QR sweeps are bounded (kMaxSweepsPerValue per singular value): input
// with non-finite entries, which never converges, ends with whatever the
// decomposition holds at that point instead of looping for ever; converged()
// then reports false.

#include "bundle/V3DDenseMatrix.h"

namespace V3D {

class SVD {
 public:
  static constexpr int kMaxSweepsPerValue = 75;

  // Throws Exception("SVD: #columns > #rows for the provided matrix. Please
  // apply SVD on A^T.") when A has fewer rows than columns.
  explicit SVD(const DenseMatrix& a);

  // A new owning copy of the left singular vectors (m x min(m + 1, n)).
  DenseMatrix leftSingularVectors() const;
  const DenseMatrix& U() const { return u_; }
  const DenseMatrix& V() const { return v_; }
  const DenseVector& singularValues() const { return s_; }
  bool converged() const { return converged_; }

 private:
  DenseMatrix u_;
  DenseMatrix v_;
  DenseVector s_;
  int m_ = 0;
  int n_ = 0;
  bool converged_ = true;
};

}  // namespace V3D
