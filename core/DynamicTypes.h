#pragma once
// Run-time typed values and vectors, for named per-vertex attributes whose
// element type is known only at run time ("Class": one unsigned 8-bit value
// per point; "mvsMinCosAngle", "mvsMaxCosAngle": one float per point).
//
// Values travel as std::shared_ptr<DynamicBase>. DynamicVectorTemplate<T> is
// itself the std::vector<T> of its elements; code that knows the type casts
// the handle and works on the elements. Changes through the untyped interface
// that get a value of another type are ignored silently (nothing changes).
// Element indices given to the element operations must be below size().
// Instantiated for unsigned char and float.

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

namespace MyDynamicTypes {

// An empty value of no type (typeInfo() is void, print() writes nothing).
class DynamicBase {
 public:
  virtual ~DynamicBase() = default;
  // The text that print() writes.
  std::string toString() const;
  void toString(std::string& out) const { out = toString(); }
  virtual std::ostream& print(std::ostream& os) const { return os; }
  // The readable name of typeInfo() ("void", "float", "unsigned char").
  std::string typeName() const;
  virtual const std::type_info& typeInfo() const { return typeid(void); }
  // A new object of the same class and content.
  virtual std::unique_ptr<DynamicBase> clone() const { return std::make_unique<DynamicBase>(); }
};

using DynamicHandle = std::shared_ptr<DynamicBase>;

namespace detail {
// Numbers as the stream writes them; 8-bit values as decimal numbers.
template <class T>
void printValue(std::ostream& os, const T& value) {
  os << value;
}
inline void printValue(std::ostream& os, unsigned char value) { os << static_cast<unsigned>(value); }
inline void printValue(std::ostream& os, signed char value) { os << static_cast<int>(value); }
}  // namespace detail

template <class T>
class DynamicTemplate : public DynamicBase {
 public:
  DynamicTemplate() = default;
  explicit DynamicTemplate(const T& v) : value(v) {}
  std::ostream& print(std::ostream& os) const override {
    detail::printValue(os, value);
    return os;
  }
  const std::type_info& typeInfo() const override { return typeid(T); }
  std::unique_ptr<DynamicBase> clone() const override { return std::make_unique<DynamicTemplate<T>>(value); }

  T value{};
};

// An empty vector of no type: size 0, every change does nothing.
class DynamicVectorBase : public DynamicBase {
 public:
  std::ostream& print(std::ostream& os) const override { return os << "[]"; }
  std::unique_ptr<DynamicBase> clone() const override { return std::make_unique<DynamicVectorBase>(); }

  std::string elementTypeName() const;
  virtual const std::type_info& elementTypeInfo() const { return typeid(void); }
  virtual std::ostream& printElement(std::ostream& os, size_t) const { return os; }
  virtual size_t size() const { return 0; }
  virtual void clear() {}
  // n elements; new ones take the fill value when it is a DynamicTemplate of
  // the element type; with any other fill nothing changes.
  virtual void resize(size_t, const DynamicHandle&) {}
  virtual void resize(size_t, const DynamicBase*) {}
  // n elements; new ones are 0.
  virtual void resize(size_t) {}
  // A new value holding element i (an empty DynamicBase for this class).
  virtual DynamicHandle getElement(size_t) const { return std::make_shared<DynamicBase>(); }
  // Element i takes the value when it is a DynamicTemplate of the element type.
  virtual void setElement(size_t, const DynamicHandle&) {}
  virtual void setElement(size_t, const DynamicBase*) {}
  // Appends one (n) elements 0.
  virtual void pushBack() {}
  virtual void grow(size_t) {}
  // Drops the listed elements (any order, repeats allowed, indices at or
  // beyond the size ignored), keeping the order of the others.
  virtual void deleteIndices(std::vector<size_t>) {}
  // As deleteIndices for an ascending list.
  virtual void eraseSortedIndices(const std::vector<size_t>&) {}
  // Drops the elements whose flag is true; nothing when the flag count
  // differs from the size or is 0.
  virtual void eraseByMask(const std::vector<bool>&) {}
  virtual void copyElement(size_t, size_t) {}
  virtual void swapElements(size_t, size_t) {}
};

template <class T>
class DynamicVectorTemplate : public DynamicVectorBase, public std::vector<T> {
 public:
  using Elements = std::vector<T>;
  DynamicVectorTemplate() = default;
  explicit DynamicVectorTemplate(Elements elements) : Elements(std::move(elements)) {}

  std::ostream& print(std::ostream& os) const override {
    os << "[";
    for (size_t i = 0; i < size(); ++i) {
      if (i > 0) os << ", ";
      detail::printValue(os, (*this)[i]);
    }
    return os << "]";
  }
  std::unique_ptr<DynamicBase> clone() const override {
    return std::make_unique<DynamicVectorTemplate<T>>(static_cast<const Elements&>(*this));
  }

  const std::type_info& elementTypeInfo() const override { return typeid(T); }
  std::ostream& printElement(std::ostream& os, size_t i) const override {
    detail::printValue(os, (*this)[i]);
    return os;
  }
  size_t size() const override { return Elements::size(); }
  void clear() override { Elements::clear(); }
  void resize(size_t n, const DynamicHandle& fill) override { resize(n, fill.get()); }
  void resize(size_t n, const DynamicBase* fill) override {
    if (const auto* typed = dynamic_cast<const DynamicTemplate<T>*>(fill)) Elements::resize(n, typed->value);
  }
  void resize(size_t n) override { Elements::resize(n, T{}); }
  DynamicHandle getElement(size_t i) const override { return std::make_shared<DynamicTemplate<T>>((*this)[i]); }
  void setElement(size_t i, const DynamicHandle& value) override { setElement(i, value.get()); }
  void setElement(size_t i, const DynamicBase* value) override {
    if (const auto* typed = dynamic_cast<const DynamicTemplate<T>*>(value)) (*this)[i] = typed->value;
  }
  void pushBack() override { Elements::push_back(T{}); }
  void grow(size_t n) override { Elements::resize(Elements::size() + n, T{}); }
  void deleteIndices(std::vector<size_t> indices) override;
  void eraseSortedIndices(const std::vector<size_t>& indices) override;
  void eraseByMask(const std::vector<bool>& flags) override;
  void copyElement(size_t from, size_t to) override { (*this)[to] = (*this)[from]; }
  void swapElements(size_t i, size_t j) override { std::swap((*this)[i], (*this)[j]); }
};

// A shared unsigned 8-bit value, and a shared empty unsigned 8-bit vector
// (the form in which the "Class" attribute is created).
DynamicHandle makeDynamicValue(unsigned char value);
std::shared_ptr<DynamicVectorTemplate<unsigned char>> makeDynamicVector();

// The handle as a vector; a missing or non-vector value becomes a new empty
// DynamicVectorBase, never null.
std::shared_ptr<DynamicVectorBase> asDynamicVector(const DynamicHandle& handle);

extern template class DynamicTemplate<unsigned char>;
extern template class DynamicTemplate<float>;
extern template class DynamicVectorTemplate<unsigned char>;
extern template class DynamicVectorTemplate<float>;

}  // namespace MyDynamicTypes
