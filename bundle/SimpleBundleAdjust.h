#pragma once
// Bundle adjustment of one camera pair, used on the initial pair of a
// reconstruction: refines both poses, the triangulated points and the focal
// length, principal point and radial distortion (k1, k2) of camera 1.
//
// Both cameras are projected with intrinsics1's K and distortion, while camera
// 2's observations are normalised by intrinsics2's focal length; residuals are
// robust beyond two pixels of camera 1. fy / fx, the skew, p1 and p2 of
// intrinsics1 are kept; intrinsics2 is only read.
//
// points1, points2 and points3d hold the same points in the same order (pixel
// positions in camera 1, in camera 2, and world positions). Returns false,
// with an ERROR log line and nothing changed, when the two image lists differ
// in length; otherwise writes the adjusted poses, points and intrinsics1 back
// and returns true whatever the optimizer's status.

#include "camera/V3DTypes.h"

#include <vector>

struct Intrinsics;
struct SceneCamera;

bool simpleBundleAdjust(const std::vector<V3D::Vec2>& points1, const std::vector<V3D::Vec2>& points2,
                        Intrinsics& intrinsics1, const Intrinsics& intrinsics2, SceneCamera& camera1,
                        SceneCamera& camera2, std::vector<V3D::Vec3>& points3d, int maxIterations);
