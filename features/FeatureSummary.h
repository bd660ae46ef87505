#pragma once
// The feature summary: the feature lists of all photos of a batch without
// descriptors, written when matching has finished (its presence marks
// matching as done), and the older text form, still read.
//
// Binary layout (little-endian): "MSUM", version byte 3, uint32 photo count P,
// then per photo uint32 N and N records of x, y, scale, orientation (floats),
// red, green, blue (bytes), contrast (float). Version 2 records lack the
// contrast (1.0), versions 0 and 1 also the colour (0, 0, 0).
// Text form: tokens P, then per photo N and N groups x y scale orientation.
//
// Both readers put a new list in place of every photo's list (other holders
// keep the old one); when the file has another photo count they log at WARN
// "Resizing image feature list from <old> to <P>" and take the file's count.
// A refused file leaves the sequence unchanged.

#include "core/BPath.h"
#include "features/ImageFeature.h"

#include <string>
#include <vector>

// Logs "Saving Feature Summary: <path>"; a null list counts as 0 features.
// False on any failure, leaving an older file in place.
bool saveFeatureSummary(const std::vector<ImageFeaturesPtr>& lists, const BPath& path);

// Logs "Load Feature Summary: <path>". False without a message when the file
// does not open; false with ERROR "Bad summary file: <path>" for another tag,
// a newer version, a count beyond the file's bytes or a truncated record.
// Given `why`, a refused file is not logged: `why` says what is wrong with
// it ("cut short", ...), for a caller that makes the summary again and says
// so itself (empty when the file does not open).
bool loadBinaryFeatureSummary(std::vector<ImageFeaturesPtr>& lists, const BPath& path, std::string* why = nullptr);

// Logs "loadFeatureSummary". False without a message when the file does not
// open; false with ERROR "Bad summary file: <path>" for a negative count, a
// count the file's bytes cannot hold, or missing tokens. `why` as above.
bool loadFeatureSummary(std::vector<ImageFeaturesPtr>& lists, const BPath& path, std::string* why = nullptr);
