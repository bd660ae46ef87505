#pragma once
// Reading one part of the dense matcher's results back into layer
// coordinates.
//
// The matcher writes each part in the part's own frame (the part's centroid
// taken off), as single-precision PLY or as a patch file. The dense step
// puts every point at its file position plus the part's offset. The PLY
// reader adds an extra offset only to coordinates stored in double precision
// (every ascii file, binary doubles); binary floats it keeps as stored. This
// reader adds the offset to every kind, in double precision, so a part far
// from the origin loses nothing.

#include "core/BPath.h"

#include <Eigen/Core>
#include <osg/ref_ptr>

namespace osg {
class Geode;
}

// readPlyGeode(path, false, nullptr, false, &offset), with single-precision
// binary coordinates also shifted: every vertex is its file position (plus
// the file's offset comment less the world offset, when it has one) plus
// `offset`. Null, after the reader's ERROR, when the file cannot be read.
osg::ref_ptr<osg::Geode> readDensePartPly(const BPath& path, const Eigen::Vector3d& offset);
