#pragma once
// Compressed-column sparse pattern with values, built from a list of
// (row, column) pairs.
//
// Entries of column c occupy positions columnStarts[c] .. columnStarts[c+1]-1
// with increasing row indices; columnStarts[cols] is the nonzero count.
// destination[k] is the storage position of the k-th listed pair, so values
// can be written later in list order with one indirection. The list must not
// hold a pair twice: nothing merges duplicates.

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace V3D {

template <typename T>
struct CompressedColumnMatrix {
  int rows = 0;
  int cols = 0;
  std::vector<int> columnStarts;
  std::vector<int> rowIndices;
  std::vector<int> destination;
  std::vector<T> values;

  CompressedColumnMatrix() = default;
  CompressedColumnMatrix(int rowCount, int colCount, const std::vector<std::pair<int, int>>& nonZeros) {
    create(rowCount, colCount, nonZeros);
  }

  void create(int rowCount, int colCount, const std::vector<std::pair<int, int>>& nonZeros) {
    rows = rowCount;
    cols = colCount;
    const int n = int(nonZeros.size());
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      const auto& pa = nonZeros[a];
      const auto& pb = nonZeros[b];
      return pa.second != pb.second ? pa.second < pb.second : pa.first < pb.first;
    });
    rowIndices.resize(n);
    destination.resize(n);
    columnStarts.assign(cols + 1, n);
    int nextColumn = 0;
    for (int pos = 0; pos < n; ++pos) {
      const auto& pair = nonZeros[order[pos]];
      rowIndices[pos] = pair.first;
      destination[order[pos]] = pos;
      while (nextColumn <= pair.second) columnStarts[nextColumn++] = pos;
    }
    values.assign(n, T());
  }

  int nonZeroCount() const { return int(rowIndices.size()); }
};

}  // namespace V3D
