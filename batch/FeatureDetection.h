#pragma once
// The rules of the feature detection step (Batch::doFeatureDetection) that
// do not need a batch: how many photos are detected at once, and where a
// photo's key text file and feature cache lie.

#include "core/BPath.h"

#include <cstdint>

// The number of detection tasks run at once: min(T, L), at least 1, where T
// is `hardwareThreads` (4 when 0, i.e. unknown) and L = (M - 1024) / 3000
// with M = `physicalMemoryMB`; below 1024 MB (0: unreadable) memory does not
// bound the count. Detection holds a few full-size float images per photo,
// hence one task per 3000 MB beyond the first 1024 MB.
// 8 threads: 16384 MB give 5, 4096 and 2048 MB give 1, 0 MB gives 8.
std::uint64_t featureDetectionThreadCount(unsigned hardwareThreads, std::uint64_t physicalMemoryMB);

// features folder / the photo's stored image path flattened (every '/' and
// '\' made '_') with its extension replaced by ".txt": "sub/IMG_1.JPG" gives
// "<features>/sub_IMG_1.txt"; "a/x.jpg" and "a\x.jpg" give the same path.
BPath featureKeyTextPath(const BPath& featuresFolder, const BPath& storedImagePath);
