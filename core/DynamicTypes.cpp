/*
 * Implements the non-inline parts of the run-time typed values: text built by print, readable type
 * names from demangled type_info, order-keeping element removal for typed vectors, the unsigned
 * 8-bit factory helpers, and the instantiations for unsigned char and float. deleteIndices sorts
 * its own copy of the list and hands it to eraseSortedIndices, which compacts the vector in one
 * pass.
 */
#include "core/DynamicTypes.h"

#include <boost/core/demangle.hpp>

#include <algorithm>
#include <sstream>

namespace MyDynamicTypes {

std::string DynamicBase::toString() const {
  std::ostringstream os;
  print(os);
  return os.str();
}

std::string DynamicBase::typeName() const { return boost::core::demangle(typeInfo().name()); }

std::string DynamicVectorBase::elementTypeName() const { return boost::core::demangle(elementTypeInfo().name()); }

template <class T>
void DynamicVectorTemplate<T>::deleteIndices(std::vector<size_t> indices) {
  // Sorting the by-value copy lets callers pass any order, and it puts repeated indices next to
  // each other so they are consumed together.
  std::sort(indices.begin(), indices.end());
  eraseSortedIndices(indices);
}

template <class T>
void DynamicVectorTemplate<T>::eraseSortedIndices(const std::vector<size_t>& indices) {
  // One pass: a cursor walks the ascending list beside k; kept elements move
  // down over the gaps, so their order stays.
  Elements& v = *this;
  size_t cursor = 0;
  size_t kept = 0;
  for (size_t k = 0; k < v.size(); ++k) {
    // Example: size 5 and indices {1, 1, 3}. At k=1 both 1s are consumed, and at k=3 the 3 is
    // consumed. Elements 0, 2 and 4 move to slots 0, 1 and 2, then resize(3). Indices at or beyond
    // the size are never reached by k.
    if (cursor < indices.size() && indices[cursor] == k) {
      while (cursor < indices.size() && indices[cursor] == k) ++cursor;
    } else {
      if (kept != k) v[kept] = std::move(v[k]);
      ++kept;
    }
  }
  v.resize(kept);
}

template <class T>
void DynamicVectorTemplate<T>::eraseByMask(const std::vector<bool>& flags) {
  Elements& v = *this;
  // A flag count that differs from the size leaves the vector unchanged.
  if (flags.empty() || flags.size() != v.size()) return;
  size_t kept = 0;
  for (size_t k = 0; k < v.size(); ++k) {
    if (flags[k]) continue;
    if (kept != k) v[kept] = std::move(v[k]);
    ++kept;
  }
  v.resize(kept);
}

DynamicHandle makeDynamicValue(unsigned char value) { return std::make_shared<DynamicTemplate<unsigned char>>(value); }

std::shared_ptr<DynamicVectorTemplate<unsigned char>> makeDynamicVector() {
  return std::make_shared<DynamicVectorTemplate<unsigned char>>();
}

std::shared_ptr<DynamicVectorBase> asDynamicVector(const DynamicHandle& handle) {
  if (auto vector = std::dynamic_pointer_cast<DynamicVectorBase>(handle)) return vector;
  // The fallback object keeps the result non-null, and every change to it does nothing.
  return std::make_shared<DynamicVectorBase>();
}

// These match the extern template declarations in the header, so the members defined here are
// compiled once for these four types.
template class DynamicTemplate<unsigned char>;
template class DynamicTemplate<float>;
template class DynamicVectorTemplate<unsigned char>;
template class DynamicVectorTemplate<float>;

}  // namespace MyDynamicTypes
