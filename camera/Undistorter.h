#pragma once
// Resamples the photos of one intrinsics group into undistorted images: no
// lens distortion, square pixels, principal point at the image centre. The
// camera of every output is Intrinsics::fromSimple() of the group's
// intrinsics. Outputs are PNG files named after the photos (blanks become
// underscores: "flight 2/IMG 0012.JPG" -> "flight_2/IMG_0012.png"), always
// inside the output folder (see undistortedImageName).
//
// The maps (and the valid-pixel mask) are built once, from the first photo
// actually undistorted; every photo of the group must have that size. A run
// can be resumed: photos whose output exists are skipped ("Skipping: ...").
// One thread at a time.

#include "camera/Intrinsics.h"
#include "core/BPath.h"

#include <opencv2/core/mat.hpp>

#include <vector>

class TaskProgress;

class Undistorter {
 public:
  Undistorter(const Intrinsics& intrinsics, const BPath& maskPath);

  // Undistorts `photos` (relative to `inputFolder`) into `outputFolder`,
  // counting one progress step per photo and stopping after the current photo
  // when cancelled. False when cancelled or when some photo could not be
  // undistorted (each logged at ERROR; the others are still done).
  bool undistortImages(TaskProgress* progress, const BPath& inputFolder, const std::vector<BPath>& photos,
                       const BPath& outputFolder);
  // One photo; the output is written under a temporary name and renamed, so
  // a half-written file never stands under the output name. False (after an
  // ERROR line) when the photo cannot be read or decoded, has another size
  // than the maps, or the result (or, with the maps' first photo, the mask)
  // cannot be written; a failed write names the file and the system's reason.
  bool undistortImage(const BPath& input, const BPath& output);
  // Maps of the given image size from the camera of the photo to the camera
  // of the undistorted image (principal point at the centre when centred).
  void makeUndistortionMaps(int width, int height, bool centred);

  Intrinsics intrinsics;
  cv::Mat mapX;  // CV_32FC1: for each output pixel, the x to sample in the photo
  cv::Mat mapY;
  bool mapsBuilt = false;
  BPath maskPath;  // empty: no mask
};

// The mask of the undistorter's maps: 255 where the undistorted image is
// fully covered by the photo, 0 where not at all (blends along the edge).
// Written with writeImageFile (format from the extension).
bool makeMask(const Undistorter& undistorter, int width, int height, const BPath& maskPath);

// The output name of a photo: blanks to underscores, extension to ".png",
// sub-folders kept. An absolute entry loses its root ("/data/IMG 1.JPG" ->
// "data/IMG_1.png"); one with a ".." step gives the name of its file alone
// ("../x/IMG 1.JPG" -> "IMG_1.png"); so every output lies inside the output
// folder.
BPath undistortedImageName(const BPath& relativePhoto);
