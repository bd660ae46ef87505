#pragma once
// Per-photo orthophotos: every posed photo of one image type is rendered
// over the mesh into an ortho bit of its own, the ground that photo sees at
// the requested resolution, coloured from the undistorted photo.
//
// Files in `outputFolder`, per photo (flatName = the photo's underscored
// name with every slash replaced by "_"): flatName.tif (8-bit blue-green-
// red, rows south first, (0, 0, 0) = no data), flatName.size, flatName.tfw
// (OrthoBitFiles.h), "thumbnails"/flatName.tif and "mask"/flatName.tif; and
// once every photo is done, "<image type name>_done.txt". A photo whose .tif
// and every other file it writes exist (isOrthoBitWhole, OrthoBitFiles.h)
// is not rendered again, so a cancelled or killed call resumes where it
// stopped; the marker makes the whole call a no-op.

#include "core/BPath.h"

#include <Eigen/Core>

#include <cstddef>
#include <string>
#include <vector>

class Scene;
class TaskProgress;
struct SceneCamera;

// The file name of a photo's ortho bit: the photo's underscored name made
// flat, with the extension ".tif" ("flight 2/IMG 1.JPG" -> "flight_2_IMG_1.tif").
BPath orthoBitFileName(const SceneCamera& camera);

// What a call left in the output folder for the photos of its image type.
struct OrthoRenderingResult {
  bool complete = false;  // the marker exists: every photo has its bit or sees nothing of the mesh
  size_t photos = 0;      // the estimated photos of the image type
  size_t missing = 0;     // of those, photos without a bit that were not found to see nothing
  // Undistorted photos that were due and could not be read (missing or
  // damaged), and masks of their groups that are there but can not be read:
  // their photos are among the missing.
  std::vector<BPath> unreadablePhotos;
};

// `vertices`: x y z floats per vertex in the scene's local coordinates;
// `triangles`: three indices per triangle (null or empty: nothing is
// rendered). The undistorted folder holds each photo as a PNG under its
// underscored name and each intrinsics group i's valid-pixel mask
// "mask<i>.png". `resolution` is the ground size of one ortho pixel (scene
// units); `renderType` the image-type index rendered; `offset` the scene's
// global offset, added in the world files. `spatialReferenceWkt` (empty:
// none) is the coordinate system of the world coordinates, written as a
// ".prj" and an ".aux.xml" beside each bit. Reports through the log, the
// files and its result: a photo whose bit is missing after the call holds
// the marker back (a failed write of a bit, its .size, .tfw, .prj or
// .aux.xml, an ERROR naming the file and the system's reason that removes
// that bit's files; an undistorted photo (or its group's mask, which is
// then not used for any photo) that is gone or cannot be read, named at
// INFO and listed in unreadablePhotos for the caller to make again (its
// WARN says so) or to fail the step; a photo that has no intrinsics, a pose
// or focal length that is not a number, or no memory for its bit, a WARN);
// photos that see nothing do not. A group
// without its mask file is sampled without a mask: WARN "Loading image
// mask: <path>. Using no mask" at its first photo rendered so. A cancel ends the call after the current photo without
// the marker. Without triangles, a usable resolution, an output folder or
// vertices, nothing is rendered and every photo without a bit counts as
// missing; so too at a resolution whose search grid over the mesh has more
// cells a side than an int counts (ERROR "The ortho pixel size <r> gives a
// grid of <c> x <r> pixels over the mesh: ..."), where every photo would
// otherwise pass for one that sees nothing. A call with photos that leaves
// no bit at all (each saw nothing of the mesh) writes no marker: ERROR "No
// ortho bit was rendered: none of the <n> <type> photos sees the mesh; ...",
// complete false and nothing missing.
OrthoRenderingResult renderOrthos(const Scene& scene, const float* vertices, size_t vertexCount,
                                  const unsigned* triangles, size_t indexCount, const BPath& undistortedFolder,
                                  const BPath& outputFolder, double resolution, int renderType, TaskProgress* progress,
                                  const Eigen::Vector3d& offset, const std::string& spatialReferenceWkt = {});
