// One of the runs of the block race test: waits for the file "go" in the
// folder given as its argument, then renders the blocks of the shared
// combination (BlockRaceLayout.h) in list order, as a background process
// would, and prints "Rendered <name>" for every block it rendered itself.

#include "BlockRaceLayout.h"

#include "core/ProcessClaim.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ortho_block_runner <folder>" << std::endl;
    return 2;
  }
  const BPath folder = argv[1];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(folder / "go")) {
    if (std::chrono::steady_clock::now() > deadline) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  CombineOrthosData data;
  getCombineOrthos(blockRaceInputs(folder), data);
  for (ProcessOrthoTileData& tile : data.tiles) {
    processOrthoTile(nullptr, tile);
    const std::optional<ProcessClaimOwner> owner = readProcessClaim(orthoBlockStartedMarker(tile));
    if (owner && owner->pid == static_cast<long long>(getpid()) && std::filesystem::exists(orthoBlockDoneMarker(tile)))
      std::cout << "Rendered " << tile.name << std::endl;
  }
  return 0;
}
