#pragma once
// Test helper: what a link standing under a claim's name may point at, for
// tests that a link is refused as a claim: a name where nothing is, and a
// claim of this (running) process, which the helper writes.
//
//   for (const ClaimLinkTarget& c : claimLinkTargets(path("none.txt"), path("live claim.txt"))) {
//     SCOPED_TRACE(c.name);
//     fs::create_symlink(c.target, claimFile);

#include "core/BPath.h"
#include "core/ProcessClaim.h"

#include <fstream>
#include <vector>

struct ClaimLinkTarget {
  const char* name;
  BPath target;
};

inline std::vector<ClaimLinkTarget> claimLinkTargets(const BPath& nothing, const BPath& liveClaim) {
  std::ofstream(liveClaim, std::ios::binary) << processClaimText(thisProcessClaimOwner());
  return {{"a link to nothing", nothing}, {"a link to a live claim", liveClaim}};
}
