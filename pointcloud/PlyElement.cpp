/*
 * Maps PLY type names to codes and widths, and builds an Element's property bookkeeping. Each add
 * method uses visitType to pick the typed Store. It appends one column, or one column of lists,
 * there and takes that column's index as the property's slot. appendProperty then pushes name,
 * type, count type, list flag and slot onto parallel vectors, so position i in each describes the
 * i-th declared property. Lookups go through propertyIndex, which maps a name to that position.
 */
#include "pointcloud/PlyElement.h"

namespace ply {

namespace {
const char* const kTypeNames[] = {"char", "uchar", "short", "ushort", "int", "uint", "float", "double"};
}  // namespace

int typeFromName(const std::string& name) {
  // A linear scan over the eight names: "float" gives 6, while "list" or any other text falls
  // through to BadType.
  for (int type = 0; type < 8; ++type)
    if (name == kTypeNames[type]) return type;
  return BadType;
}

std::string typeName(int type) {
  if (type >= 0 && type < 8) return kTypeNames[type];
  return type == List ? "list" : "bad_type";
}

int typeWidth(int type) {
  static const int widths[] = {1, 1, 2, 2, 4, 4, 4, 8};
  return type >= 0 && type < 8 ? widths[type] : 0;
}

bool isIntegralType(int type) { return type >= Char && type <= UInt; }

Element::Element(std::string elementName, uint64_t itemCount) : name(std::move(elementName)), count(itemCount) {}

void Element::addProperty(int type, const std::string& property) {
  size_t slot = 0;
  visitType(type, [&](auto tag) {
    auto& columns = store<decltype(tag)>().columns;
    slot = columns.size();
    // Holds count zero-initialised values, so readers can write item i in place without growing
    // the column.
    columns.emplace_back(size_t(count));
  });
  appendProperty(property, type, BadType, slot);
}

void Element::declareProperty(int type, const std::string& property) {
  size_t slot = 0;
  visitType(type, [&](auto tag) {
    auto& columns = store<decltype(tag)>().columns;
    slot = columns.size();
    columns.emplace_back();
  });
  appendProperty(property, type, BadType, slot);
}

void Element::addListProperty(int countType, int itemType, const std::string& property) {
  size_t slot = 0;
  visitType(itemType, [&](auto tag) {
    auto& lists = store<decltype(tag)>().lists;
    slot = lists.size();
    lists.emplace_back(size_t(count));
  });
  appendProperty(property, itemType, countType, slot);
}

void Element::appendProperty(const std::string& property, int type, int countType, size_t slot) {
  // emplace keeps the first index on a duplicate name; the later property still gets its own
  // entries in the vectors.
  propertyIndex.emplace(property, propertyNames.size());
  propertyNames.push_back(property);
  propertyTypes.push_back(type);
  listCountTypes.push_back(countType);
  // Scalars are told apart only by their BadType count type.
  isList.push_back(countType != BadType);
  columnSlot.push_back(slot);
}

int Element::getPropertyType(const std::string& property) const {
  auto it = propertyIndex.find(property);
  return it == propertyIndex.end() ? BadType : propertyTypes[it->second];
}

size_t Element::checkedIndex(const std::string& property) const {
  auto it = propertyIndex.find(property);
  if (it == propertyIndex.end())
    throw Exception("Property name '" + property + "' not found in element '" + name + "'");
  return it->second;
}

}  // namespace ply
