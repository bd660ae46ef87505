#pragma once
// The PLY library's types, its exception and one element of a file with the
// values of all its items, stored column-wise per value type.
//
// Type codes: 0 "char", 1 "uchar", 2 "short", 3 "ushort", 4 "int", 5 "uint",
// 6 "float", 7 "double" (1, 1, 2, 2, 4, 4, 4, 8 bytes), 8 "list", 9
// "bad_type". A scalar property owns one column of `count` values (zero at
// creation); a list property one column of `count` lists (empty at
// creation), of its item type.
//
// Typed access never converts: get<T> and getList<T> throw ply::Exception
// unless the property exists, has T's type and is scalar (get) or a list
// (getList). Callers accepting several types ask getPropertyType first.

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace ply {

enum PropertyType : int {
  Char = 0,
  UChar = 1,
  Short = 2,
  UShort = 3,
  Int = 4,
  UInt = 5,
  Float = 6,
  Double = 7,
  List = 8,
  BadType = 9,
};

// The code of one of the eight value-type names (exact, case-sensitive);
// 9 for anything else, "list" included.
int typeFromName(const std::string& name);
// "char" ... "double", "list" for 8, "bad_type" for any other code.
std::string typeName(int type);
// Bytes of a value of type 0 to 7; 0 for any other code.
int typeWidth(int type);
bool isIntegralType(int type);

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  ~Exception() override = default;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The C++ value type of each code, and the name typed-access errors give it.
template <class T>
struct TypeOf;
template <>
struct TypeOf<int8_t> { static constexpr int code = Char; static constexpr const char* name = "char"; };
template <>
struct TypeOf<uint8_t> { static constexpr int code = UChar; static constexpr const char* name = "unsigned char"; };
template <>
struct TypeOf<int16_t> { static constexpr int code = Short; static constexpr const char* name = "short"; };
template <>
struct TypeOf<uint16_t> { static constexpr int code = UShort; static constexpr const char* name = "unsigned short"; };
template <>
struct TypeOf<int32_t> { static constexpr int code = Int; static constexpr const char* name = "int"; };
template <>
struct TypeOf<uint32_t> { static constexpr int code = UInt; static constexpr const char* name = "unsigned int"; };
template <>
struct TypeOf<float> { static constexpr int code = Float; static constexpr const char* name = "float"; };
template <>
struct TypeOf<double> { static constexpr int code = Double; static constexpr const char* name = "double"; };

class Element {
 public:
  template <class T>
  struct Store {
    std::vector<std::vector<T>> columns;
    std::vector<std::vector<std::vector<T>>> lists;
  };

  Element(std::string name, uint64_t count);

  void addProperty(int type, const std::string& name);
  // A scalar property whose values are not stored (its column stays empty):
  // for elements whose records are handed to a visitor instead.
  void declareProperty(int type, const std::string& name);
  void addListProperty(int countType, int itemType, const std::string& name);

  bool hasProperty(const std::string& name) const { return propertyIndex.count(name) != 0; }
  // The type code (a list's item type); 9 when there is no such property.
  int getPropertyType(const std::string& name) const;

  template <class T>
  std::vector<T>& get(const std::string& name) {
    const size_t i = checkedIndex(name);
    if (propertyTypes[i] == TypeOf<T>::code) {
      if (!isList[i]) return std::get<Store<T>>(stores_).columns[columnSlot[i]];
      throw Exception("Error, cannot access list '" + this->name + "." + name +
                      "' with get<T>, use getList<T> instead");
    }
    throw Exception("Error, cannot acces value of type '" + typeName(propertyTypes[i]) + "' with get<" +
                    TypeOf<T>::name + ">");
  }

  template <class T>
  std::vector<std::vector<T>>& getList(const std::string& name) {
    const size_t i = checkedIndex(name);
    if (propertyTypes[i] == TypeOf<T>::code) {
      if (isList[i]) return std::get<Store<T>>(stores_).lists[columnSlot[i]];
      throw Exception("Error, cannot access property '" + this->name + "." + name +
                      "' with getList<T>, use get<T> instead");
    }
    throw Exception("Error, cannot acces value of type '" + typeName(propertyTypes[i]) + "' with getList<" +
                    TypeOf<T>::name + ">");
  }

  template <class T>
  Store<T>& store() {
    return std::get<Store<T>>(stores_);
  }

  std::string name;
  uint64_t count = 0;
  std::map<std::string, size_t> propertyIndex;  // the first property of each name
  std::vector<std::string> propertyNames;
  std::vector<int> propertyTypes;
  std::vector<int> listCountTypes;
  std::vector<bool> isList;
  std::vector<size_t> columnSlot;

 private:
  size_t checkedIndex(const std::string& property) const;
  // The bookkeeping of a new property (countType 9: scalar).
  void appendProperty(const std::string& property, int type, int countType, size_t slot);

  std::tuple<Store<int8_t>, Store<uint8_t>, Store<int16_t>, Store<uint16_t>, Store<int32_t>, Store<uint32_t>,
             Store<float>, Store<double>>
      stores_;
};

// Calls f(T()) with the value type of code 0 to 7; false for other codes.
template <class F>
bool visitType(int type, F&& f) {
  switch (type) {
    case Char: f(int8_t()); return true;
    case UChar: f(uint8_t()); return true;
    case Short: f(int16_t()); return true;
    case UShort: f(uint16_t()); return true;
    case Int: f(int32_t()); return true;
    case UInt: f(uint32_t()); return true;
    case Float: f(float()); return true;
    case Double: f(double()); return true;
    default: return false;
  }
}

}  // namespace ply
