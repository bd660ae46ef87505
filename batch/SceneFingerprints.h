#pragma once
// Fingerprints (core/MadeFrom.h) of what the products take from the scene,
// so that a product made from an earlier scene can be told from one made
// from today's: a bundle adjustment, an alignment, a transform, a cleaning,
// a revert or a new structure from motion changes them; saving or reopening
// an unchanged scene does not.

#include <string>

class Scene;
struct CameraIntrinsics;

// Every estimated camera's photo path, intrinsics group, image type, size,
// rotation and translation, and the scene's offset (exact bits of every value).
std::string camerasFingerprint(const Scene& scene);
// The current intrinsics of one group (what undistortion uses).
std::string intrinsicsFingerprint(const CameraIntrinsics& group);
// Every tie point's position (relative to the scene's offset) and colour,
// in order (exact bits of every value): what a cloud made of the sparse
// points holds of them. A cleaning, a bundle adjustment or a new structure
// from motion changes it; views that only leave or join a point do not
// (the cloud shows none).
std::string tiePointsFingerprint(const Scene& scene);
