/*
 * Implements assignment for vectors and matrices that either own a heap block or view memory they
 * do not own. Also here are the arrays that put many such views into one std::vector, and the
 * plain loop products of the Levenberg-Marquardt step. The arrays cannot be copied and build their
 * views once, pointing into their own storage. A view therefore stays valid only while its array
 * lives. Assignment keeps a view attached only when the shapes already match.
 */
#include "bundle/V3DDenseMatrix.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace V3D {

DenseVector& DenseVector::operator=(const DenseVector& other) {
  if (this == &other) return *this;
  // When the sizes match, the values are copied into the existing storage, so a view writes into
  // its array's block. When they differ, the old storage is released and an owned block is
  // allocated.
  if (size_ != other.size_) {
    release();
    size_ = other.size_;
    ownsData_ = true;
    // A size of 0 gets no allocation, and the copy that follows then copies nothing.
    data_ = size_ ? new double[size_] : nullptr;
  }
  copyValues(other);
  return *this;
}

DenseVector& DenseVector::operator=(DenseVector&& other) noexcept {
  if (this != &other) {
    // Resetting to an empty owning state before the swap leaves the source empty and owning. A
    // moved view stays non-owning in its new holder.
    release();
    size_ = 0;
    ownsData_ = true;
    data_ = nullptr;
    swap(other);
  }
  return *this;
}

void DenseVector::copyValues(const DenseVector& other) { std::copy(other.data_, other.data_ + size_, data_); }

void DenseVector::release() {
  // Views never free their memory; only owned blocks are deleted.
  if (ownsData_) delete[] data_;
  data_ = nullptr;
}

void DenseVector::swap(DenseVector& other) noexcept {
  std::swap(size_, other.size_);
  std::swap(ownsData_, other.ownsData_);
  std::swap(data_, other.data_);
}

DenseMatrix& DenseMatrix::operator=(const DenseMatrix& other) {
  if (this == &other) return *this;
  if (rows_ != other.rows_ || cols_ != other.cols_) {
    release();
    rows_ = other.rows_;
    cols_ = other.cols_;
    ownsData_ = true;
    // The product is formed in size_t so that large shapes do not wrap in 32 bits.
    const size_t n = size_t(rows_) * cols_;
    data_ = n ? new double[n] : nullptr;
  }
  copyValues(other);
  return *this;
}

DenseMatrix& DenseMatrix::operator=(DenseMatrix&& other) noexcept {
  if (this != &other) {
    release();
    rows_ = cols_ = 0;
    ownsData_ = true;
    data_ = nullptr;
    swap(other);
  }
  return *this;
}

void DenseMatrix::copyValues(const DenseMatrix& other) {
  std::copy(other.data_, other.data_ + size_t(rows_) * cols_, data_);
}

void DenseMatrix::release() {
  if (ownsData_) delete[] data_;
  data_ = nullptr;
}

void DenseMatrix::swap(DenseMatrix& other) noexcept {
  std::swap(rows_, other.rows_);
  std::swap(cols_, other.cols_);
  std::swap(ownsData_, other.ownsData_);
  std::swap(data_, other.data_);
}

VectorArray::VectorArray(uint32_t count, uint32_t size) : count_(count), size_(size), data_(size_t(count) * size) {
  // A count or size of 0 leaves views_ empty.
  if (data_.empty()) return;
  views_.reserve(count);
  // Reserving first means views_ does not reallocate while the views are built. Each view points
  // at offset i times size in data_.
  for (uint32_t i = 0; i < count; ++i) views_.push_back(DenseVector::view(data_.data() + size_t(i) * size, size));
}

MatrixBlockArray::MatrixBlockArray(uint32_t count, uint32_t rows, uint32_t cols)
    : count_(count), rows_(rows), cols_(cols), data_(size_t(count) * rows * cols) {
  if (data_.empty()) return;
  views_.reserve(count);
  const size_t blockSize = size_t(rows) * cols;
  // blockSize is size_t, so i times blockSize is computed in size_t as well.
  for (uint32_t i = 0; i < count; ++i) views_.push_back(DenseMatrix::view(data_.data() + i * blockSize, rows, cols));
}

// c must already be a.cols() by a.cols(). Both triangles are computed, not mirrored.
void productAtA(const DenseMatrix& a, DenseMatrix& c) {
  const uint32_t n = a.cols();
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = 0; j < n; ++j) {
      double sum = 0;
      for (uint32_t k = 0; k < a.rows(); ++k) sum += a(k, i) * a(k, j);
      c(i, j) = sum;
    }
}

void productAtB(const DenseMatrix& a, const DenseMatrix& b, DenseMatrix& c) {
  for (uint32_t i = 0; i < a.cols(); ++i)
    for (uint32_t j = 0; j < b.cols(); ++j) {
      double sum = 0;
      for (uint32_t k = 0; k < a.rows(); ++k) sum += a(k, i) * b(k, j);
      c(i, j) = sum;
    }
}

void productAtv(const DenseMatrix& a, const DenseVector& v, DenseVector& y) {
  setAllEntries(y, 0.0);
  for (uint32_t i = 0; i < a.cols(); ++i) {
    double sum = 0;
    for (uint32_t j = 0; j < a.rows(); ++j) sum += a(j, i) * v[j];
    y[i] = sum;
  }
}

void productABt(const DenseMatrix& a, const DenseMatrix& b, DenseMatrix& c) {
  for (uint32_t i = 0; i < a.rows(); ++i)
    for (uint32_t j = 0; j < b.rows(); ++j) {
      double sum = 0;
      for (uint32_t k = 0; k < a.cols(); ++k) sum += a(i, k) * b(j, k);
      c(i, j) = sum;
    }
}

void multiplyEntries(double s, DenseMatrix& m) {
  double* d = m.data();
  // The loop runs over the flat row-by-row storage, rows times cols entries.
  for (size_t i = 0, n = size_t(m.rows()) * m.cols(); i < n; ++i) d[i] *= s;
}

void multiplyEntries(double s, DenseVector& v) {
  for (uint32_t i = 0; i < v.size(); ++i) v[i] *= s;
}

void accumulateMatrix(const DenseMatrix& a, DenseMatrix& b) {
  for (uint32_t i = 0; i < a.rows(); ++i)
    for (uint32_t j = 0; j < a.cols(); ++j) b(i, j) += a(i, j);
}

void setAllEntries(DenseMatrix& m, double value) {
  std::fill(m.data(), m.data() + size_t(m.rows()) * m.cols(), value);
}

void setAllEntries(DenseVector& v, double value) { std::fill(v.data(), v.data() + v.size(), value); }

double infinityNorm(const DenseVector& v) {
  double norm = 0;
  // Starting at 0 makes an empty vector return 0.
  for (uint32_t i = 0; i < v.size(); ++i) norm = std::max(norm, std::fabs(v[i]));
  return norm;
}

}  // namespace V3D
