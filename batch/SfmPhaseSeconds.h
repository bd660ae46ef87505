#pragma once
// Where the time of one structure-from-motion run went: wall seconds per
// phase, added up by the run as it goes. Only for reports and benchmarks;
// nothing in the processing reads them.

struct SfmPhaseSeconds {
  double initialPairSeconds = 0;  // choosing and re-estimating the first two cameras
  double growthSeconds = 0;       // the camera additions with their partial and checkpoint adjustments
  double refinementSeconds = 0;   // the refinements and cleanings after each round that added cameras
  double totalSeconds() const { return initialPairSeconds + growthSeconds + refinementSeconds; }
};
