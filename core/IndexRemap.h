#pragma once
// Renumbering after deletions: vertex lists shrink and every stored index is
// mapped through the table.

#include <cstdint>
#include <vector>

// Resizes `remap` to `count`. Entry j is -1 when j is in `deletions`
// (ascending, repeats allowed), otherwise the number of kept indices below
// j, so the kept indices become 0, 1, 2, ... in order.
void buildIndexRemap(std::size_t count, const std::vector<std::uint64_t>& deletions, std::vector<std::int32_t>& remap);
