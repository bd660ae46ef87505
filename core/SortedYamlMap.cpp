#include "core/SortedYamlMap.h"

#include <algorithm>
#include <numeric>
#include <string>

std::vector<YamlMapEntry> sortedYamlMapEntries(const YAML::Node& map) {
  std::vector<YamlMapEntry> entries;
  if (!map.IsMap()) return entries;
  std::vector<YamlMapEntry> inDocumentOrder;
  std::vector<std::string> sortTexts;
  for (auto it = map.begin(); it != map.end(); ++it) {
    inDocumentOrder.push_back({it->first, it->second});
    sortTexts.push_back(it->first.IsScalar() ? it->first.Scalar() : std::string());
  }
  // Sort positions, never the nodes: assigning a YAML::Node overwrites the
  // node it refers to, so swapping nodes would rewrite the document itself.
  std::vector<size_t> order(inDocumentOrder.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // std::string's operator< compares as unsigned bytes.
  std::stable_sort(order.begin(), order.end(), [&sortTexts](size_t a, size_t b) { return sortTexts[a] < sortTexts[b]; });
  entries.reserve(order.size());
  for (const size_t i : order) entries.push_back(inDocumentOrder[i]);  // copy-construction shares, never assigns
  return entries;
}
