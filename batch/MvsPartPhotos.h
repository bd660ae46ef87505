#pragma once
// The undistorted photos the dense matcher reads for the parts of a dense
// work folder that are still to run (the layout of batch/MvsWorkFolders.h),
// and which of them cannot be read whole.
//
// A matcher that meets a damaged undistorted photo fails on every run; the
// dense step makes such a photo again instead (Batch::undistortAgain).

#include "core/BPath.h"

#include <vector>

// For every part folder without "Done.txt" and without a claim (one no run
// holds: never run, or its run failed), in part order, the photos its
// options file names ("timages <count> <indices...>"), as the matcher finds
// them: the line of W/"image_list_msfm.txt" with that index, a relative
// line taken from the part folder, '\' read as '/'. Each photo once, in the
// order met. A part whose options or list cannot be read names none.
std::vector<std::vector<BPath>> mvsPhotosOfPartsToRun(const BPath& workFolder);

// The photos of part `part` alone (whatever its claim and marker), found as
// above, and those of them that cannot be read whole (quiet).
std::vector<BPath> mvsPhotosOfPart(const BPath& workFolder, int part);
std::vector<BPath> unreadableMvsPhotosOfPart(const BPath& workFolder, int part);

// Those photos that cannot be read whole (missing, damaged, cut short:
// readImageFile, which names a damaged JPEG at WARN), decoded in part order.
// The parts after the first are looked at only when the first has such a
// photo: a matcher that failed for another reason costs a look at one part.
std::vector<BPath> unreadableMvsPhotos(const BPath& workFolder);
