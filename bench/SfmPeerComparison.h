#pragma once
// The pipeline benchmark's structure-from-motion report: where the step's
// time went (initial pair, growth, refinement) and, when colmap is
// installed, our detection, matching and structure from motion beside
// colmap's feature extraction, exhaustive matching and mapper on the same
// photos with the same thread count: seconds, CPU over wall time,
// registered cameras, mean reprojection error and the RMS distance of the
// camera centres from the flight's true ones. Without colmap it says how to
// install it and skips the comparison.

#include "batch/testing/ProjectRunner.h"

#include <filesystem>
#include <vector>

class Batch;
class SyntheticFlight;

// Prints the report for a chain that ran on `flight`'s project in `batch`
// (`runs` as HeadlessProject::runChain filled them); colmap works in
// `colmapWorkspace` (emptied first) on the batch's photo folder.
void reportStructureFromMotion(const SyntheticFlight& flight, const Batch& batch, const std::vector<StepRun>& runs,
                               const std::filesystem::path& colmapWorkspace);
