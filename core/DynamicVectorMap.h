#pragma once
// A layer's named per-vertex attributes, kept at equal length, so adding,
// deleting and reordering vertices applies to every attribute without knowing
// its type. Names are ordered byte-wise.
//
// Every entry is a MyDynamicTypes::DynamicVectorBase; after every operation
// of the map all entries have the same size, except right after operator[]
// has inserted a new empty entry.

#include "core/DynamicTypes.h"

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

class DynamicVectorMap {
 public:
  using Entries = std::map<std::string, MyDynamicTypes::DynamicHandle>;

  // Stores the vector under the name (replacing an attribute of that name),
  // then equalises the sizes; false, storing nothing, when the value is not a
  // DynamicVectorBase.
  bool add(const std::string& name, const MyDynamicTypes::DynamicHandle& value);

  // The attribute of that name; a missing name is inserted as a new empty
  // DynamicVectorBase.
  MyDynamicTypes::DynamicHandle& operator[](const std::string& name);

  // Resizes every attribute to the largest size among them.
  void equaliseSizes();
  void resize(size_t n);
  // One default element appended to every attribute (one vertex added).
  void pushBackDefault();
  // Drops the listed elements of every attribute; the list ascending.
  void eraseIndices(const std::vector<size_t>& sortedIndices);
  // As eraseIndices for a list in any order.
  void deleteIndices(std::vector<size_t> indices);

  // "{ Class: 2, mvsMaxCosAngle: 0.5 }": element i of every attribute in
  // name order; "{  }" for an empty map.
  std::ostream& print(std::ostream& os, size_t i) const;
  std::string toString(size_t i) const;

  const Entries& entries() const { return entries_; }

 private:
  Entries entries_;
};
