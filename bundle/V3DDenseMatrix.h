#pragma once
// Dense containers of the bundle adjuster and the few products its
// Levenberg-Marquardt step needs.
//
// DenseVector and DenseMatrix either own their storage (default: empty; with
// a size: allocated, entries not initialised) or are views into the single
// block of a VectorArray or MatrixBlockArray. A matrix is stored row by row:
// entry (r, c) at data[r * cols + c]. Assignment between objects of the same
// kind copies the values, first replacing the storage by an owned block of the
// source's shape when the shapes differ (so assigning to a view of another
// shape detaches it).
//
// Every product writes into a result that the caller supplies with the right
// shape; nothing is resized. Sums start at zero and add in increasing index
// order.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace V3D {

// Error of the dense algebra (the SVD of a wide matrix); what() is the message.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class DenseVector {
 public:
  DenseVector() = default;
  explicit DenseVector(uint32_t size) : size_(size), ownsData_(true), data_(size ? new double[size] : nullptr) {}
  // A non-owning view of size doubles at data.
  static DenseVector view(double* data, uint32_t size) { return DenseVector(data, size); }
  DenseVector(const DenseVector& other) : DenseVector(other.size_) { copyValues(other); }
  DenseVector(DenseVector&& other) noexcept { swap(other); }
  DenseVector& operator=(const DenseVector& other);
  DenseVector& operator=(DenseVector&& other) noexcept;
  ~DenseVector() { release(); }

  uint32_t size() const { return size_; }
  bool ownsData() const { return ownsData_; }
  double* data() { return data_; }
  const double* data() const { return data_; }
  double& operator[](uint32_t i) { return data_[i]; }
  double operator[](uint32_t i) const { return data_[i]; }

 private:
  DenseVector(double* data, uint32_t size) : size_(size), ownsData_(false), data_(data) {}
  void copyValues(const DenseVector& other);
  void release();
  void swap(DenseVector& other) noexcept;

  uint32_t size_ = 0;
  bool ownsData_ = true;
  double* data_ = nullptr;
};

class DenseMatrix {
 public:
  DenseMatrix() = default;
  DenseMatrix(uint32_t rows, uint32_t cols)
      : rows_(rows), cols_(cols), ownsData_(true), data_(size_t(rows) * cols != 0 ? new double[size_t(rows) * cols] : nullptr) {}
  static DenseMatrix view(double* data, uint32_t rows, uint32_t cols) { return DenseMatrix(data, rows, cols); }
  DenseMatrix(const DenseMatrix& other) : DenseMatrix(other.rows_, other.cols_) { copyValues(other); }
  DenseMatrix(DenseMatrix&& other) noexcept { swap(other); }
  DenseMatrix& operator=(const DenseMatrix& other);
  DenseMatrix& operator=(DenseMatrix&& other) noexcept;
  ~DenseMatrix() { release(); }

  uint32_t rows() const { return rows_; }
  uint32_t cols() const { return cols_; }
  bool ownsData() const { return ownsData_; }
  double* data() { return data_; }
  const double* data() const { return data_; }
  double* operator[](uint32_t row) { return data_ + size_t(row) * cols_; }
  const double* operator[](uint32_t row) const { return data_ + size_t(row) * cols_; }
  double& operator()(uint32_t r, uint32_t c) { return data_[size_t(r) * cols_ + c]; }
  double operator()(uint32_t r, uint32_t c) const { return data_[size_t(r) * cols_ + c]; }

 private:
  DenseMatrix(double* data, uint32_t rows, uint32_t cols) : rows_(rows), cols_(cols), ownsData_(false), data_(data) {}
  void copyValues(const DenseMatrix& other);
  void release();
  void swap(DenseMatrix& other) noexcept;

  uint32_t rows_ = 0;
  uint32_t cols_ = 0;
  bool ownsData_ = true;
  double* data_ = nullptr;
};

// count vectors of size doubles in one allocation (zero-filled), indexed as
// non-owning DenseVector views. A count or size of 0 allocates nothing and has
// no views.
class VectorArray {
 public:
  VectorArray(uint32_t count, uint32_t size);
  VectorArray(const VectorArray&) = delete;
  VectorArray& operator=(const VectorArray&) = delete;

  uint32_t count() const { return count_; }
  uint32_t size() const { return size_; }
  DenseVector& operator[](uint32_t i) { return views_[i]; }
  const DenseVector& operator[](uint32_t i) const { return views_[i]; }
  double* data() { return data_.data(); }
  const double* data() const { return data_.data(); }
  bool hasViews() const { return !views_.empty(); }

 private:
  uint32_t count_;
  uint32_t size_;
  std::vector<double> data_;
  std::vector<DenseVector> views_;
};

// count matrices of rows x cols in one allocation (zero-filled), as views.
class MatrixBlockArray {
 public:
  MatrixBlockArray(uint32_t count, uint32_t rows, uint32_t cols);
  MatrixBlockArray(const MatrixBlockArray&) = delete;
  MatrixBlockArray& operator=(const MatrixBlockArray&) = delete;

  uint32_t count() const { return count_; }
  uint32_t rows() const { return rows_; }
  uint32_t cols() const { return cols_; }
  DenseMatrix& operator[](uint32_t i) { return views_[i]; }
  const DenseMatrix& operator[](uint32_t i) const { return views_[i]; }
  bool hasViews() const { return !views_.empty(); }

 private:
  uint32_t count_;
  uint32_t rows_;
  uint32_t cols_;
  std::vector<double> data_;
  std::vector<DenseMatrix> views_;
};

void productAtA(const DenseMatrix& a, DenseMatrix& c);                         // C = A^T A
void productAtB(const DenseMatrix& a, const DenseMatrix& b, DenseMatrix& c);   // C = A^T B
void productAtv(const DenseMatrix& a, const DenseVector& v, DenseVector& y);   // y = A^T v
void productABt(const DenseMatrix& a, const DenseMatrix& b, DenseMatrix& c);   // C = A B^T
void multiplyEntries(double s, DenseMatrix& m);
void multiplyEntries(double s, DenseVector& v);
void accumulateMatrix(const DenseMatrix& a, DenseMatrix& b);                   // B += A
void setAllEntries(DenseMatrix& m, double value);
void setAllEntries(DenseVector& v, double value);
double infinityNorm(const DenseVector& v);                                     // 0 when empty

}  // namespace V3D
