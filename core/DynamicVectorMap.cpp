/*
 * Keeps named attribute vectors in step. Each bulk operation walks the entries in name order and
 * applies the same resize, append or erase to every entry that vectorOf accepts, skipping the
 * others. add stores a vector and then equalises the sizes. operator[] fills a missing name with
 * an untyped empty vector. deleteIndices sorts the list and then delegates to eraseIndices.
 */
#include "core/DynamicVectorMap.h"

#include <algorithm>
#include <sstream>

using MyDynamicTypes::DynamicVectorBase;

namespace {

// The entry as a vector; null for a value that operator[]'s caller replaced
// with something else, which the map's operations then leave alone.
DynamicVectorBase* vectorOf(const MyDynamicTypes::DynamicHandle& handle) {
  return dynamic_cast<DynamicVectorBase*>(handle.get());
}

}  // namespace

bool DynamicVectorMap::add(const std::string& name, const MyDynamicTypes::DynamicHandle& value) {
  if (!vectorOf(value)) return false;
  entries_[name] = value;
  equaliseSizes();
  return true;
}

MyDynamicTypes::DynamicHandle& DynamicVectorMap::operator[](const std::string& name) {
  MyDynamicTypes::DynamicHandle& entry = entries_[name];
  // A null handle would fail vectorOf. The untyped base vector has size 0 and ignores every
  // change.
  if (!entry) entry = std::make_shared<DynamicVectorBase>();
  return entry;
}

void DynamicVectorMap::equaliseSizes() {
  // Example: sizes 3, 5 and 0 give 5, and each typed vector grows to 5 with zeros. An untyped base
  // vector stays at size 0 because its resize does nothing.
  size_t largest = 0;
  for (const auto& entry : entries_)
    if (const DynamicVectorBase* v = vectorOf(entry.second)) largest = std::max(largest, v->size());
  resize(largest);
}

void DynamicVectorMap::resize(size_t n) {
  for (auto& entry : entries_)
    if (DynamicVectorBase* v = vectorOf(entry.second)) v->resize(n);
}

void DynamicVectorMap::pushBackDefault() {
  for (auto& entry : entries_)
    if (DynamicVectorBase* v = vectorOf(entry.second)) v->pushBack();
}

void DynamicVectorMap::eraseIndices(const std::vector<size_t>& sortedIndices) {
  for (auto& entry : entries_)
    if (DynamicVectorBase* v = vectorOf(entry.second)) v->eraseSortedIndices(sortedIndices);
}

void DynamicVectorMap::deleteIndices(std::vector<size_t> indices) {
  // eraseSortedIndices relies on an ascending list, so the sort must come first.
  std::sort(indices.begin(), indices.end());
  eraseIndices(indices);
}

std::ostream& DynamicVectorMap::print(std::ostream& os, size_t i) const {
  os << "{ ";
  bool first = true;
  for (const auto& entry : entries_) {
    const DynamicVectorBase* v = vectorOf(entry.second);
    if (!v) continue;
    if (!first) os << ", ";
    first = false;
    os << entry.first << ": ";
    // i is not checked here, and typed vectors index without bounds, so i must be below every
    // entry's size.
    v->printElement(os, i);
  }
  return os << " }";
}

std::string DynamicVectorMap::toString(size_t i) const {
  std::ostringstream os;
  print(os, i);
  return os.str();
}
