#pragma once
// Where structure from motion stood inside a round of camera additions when
// it saved the scene: what the round needs to go on as the uninterrupted run
// goes on (its start, the position of its draws, the checkpoints of its full
// adjustments), so that a run resumed from that scene finishes the round
// instead of beginning a new one there, which no uninterrupted run does.
//
// The state lies beside the scene file, as "<scene file>.round", a small
// text file of one block per state:
//   scene: <fingerprint of the scene file's bytes, 16 hex digits>
//   body: full | minimal
//   round start cameras: <estimated cameras when the round began>
//   in camera addition: 0 | 1
//   pnp sample generator: <state of the PnP sample generator>
//   random sequence: <state of the random sequence>
//   full bundle checkpoints: <values, blank separated>
// A state counts only for the scene file whose bytes it names: a scene file
// written since by anything else (the round's end, another run, an editor)
// has no state, and a run goes on from it as from the start of a round; a
// save of the very bytes a state names keeps it.
//
// saveSceneWithRoundState writes the state before the scene is put in place
// and keeps the block of the scene file in place beside the new one, so that
// a kill at any point leaves the old scene with its state or the new scene
// with its own.

#include "core/BPath.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

class Scene;

struct SfmRoundState {
  std::string body;                  // the body that ran the round: "full" or "minimal"
  std::uint64_t roundStartCameras = 0;  // estimated cameras when the round began
  // Saved inside a camera addition (the periodic save of the bootstrap
  // phase): the rest of that attempt follows before the next one.
  bool inCameraAddition = false;
  std::uint64_t pnpSampleGenerator = 0;  // MyCvPnpransac::sampleGeneratorState()
  std::uint32_t randomSequence = 1;      // randomSequenceState()
  std::set<int> fullBundleCheckpoints;   // Batch::fullBundleCheckpoints

  bool operator==(const SfmRoundState& other) const {
    return body == other.body && roundStartCameras == other.roundStartCameras &&
           inCameraAddition == other.inCameraAddition && pnpSampleGenerator == other.pnpSampleGenerator &&
           randomSequence == other.randomSequence && fullBundleCheckpoints == other.fullBundleCheckpoints;
  }
};

// "<scene file>.round" beside `sceneFile`.
BPath sfmRoundStateFile(const BPath& sceneFile);

// Writes `scene` to `sceneFile` with `round` beside it: the scene to a
// temporary file first (logged as "Saving Scene: <quoted scene file>"),
// then the state naming its bytes, then the scene put in place. False, with
// one ERROR naming the file and the reason where the scene writer does not
// tell it, when any write failed; the scene file is then as it was.
bool saveSceneWithRoundState(Scene& scene, const BPath& sceneFile, const SfmRoundState& round);

// The round state saved with `sceneFile` as it is now; nothing when there is
// none or none names these bytes. A state file that cannot be read (an
// empty one too) is told at WARN (the run goes on from the scene as from the
// start of a round).
std::optional<SfmRoundState> sfmRoundStateOfSceneFile(const BPath& sceneFile);

// Removes the round state beside `sceneFile` (a scene saved at a round's end
// has none); a file that cannot be removed is told at WARN: it names other
// bytes than the scene file's, so it is never used.
void removeSfmRoundState(const BPath& sceneFile);

// Removes the round state beside `sceneFile` unless one of its states names
// the scene file's bytes as they are now. For a save of a scene without a
// state (a save of the very bytes a state names keeps that state, so that
// the next run still goes on in its round), and for a finished scene, which
// needs none. A state file that cannot be read goes without a word; one
// that cannot be removed is told as removeSfmRoundState tells it.
void removeSfmRoundStateOfOtherBytes(const BPath& sceneFile);
