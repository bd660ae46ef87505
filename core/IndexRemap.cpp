#include "core/IndexRemap.h"

void buildIndexRemap(std::size_t count, const std::vector<std::uint64_t>& deletions, std::vector<std::int32_t>& remap) {
  remap.resize(count);
  std::size_t cursor = 0;
  std::int32_t next = 0;
  for (std::size_t j = 0; j < count; ++j) {
    // Entries below j can only be left by an unsorted list; step over them.
    while (cursor < deletions.size() && deletions[cursor] < j) ++cursor;
    if (cursor < deletions.size() && deletions[cursor] == j) {
      remap[j] = -1;
      while (cursor < deletions.size() && deletions[cursor] == j) ++cursor;
    } else {
      remap[j] = next++;
    }
  }
}
