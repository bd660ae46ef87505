#pragma once
// The background body of the ortho step (Batch::doOrthos): every estimated
// photo of the image type "currentRenderType" rendered over the batch's
// final mesh into its ortho bit in the resolution folder
// (Batch::getOrthoResolutionFolder), from the undistorted photos, with the
// scene's offset in the world files (products/OrthoRendering.h: photos
// already rendered are kept, the marker "<type>_done.txt" ends a complete
// rendering). Logs INFO "Do Orthos"; without a final mesh layer WARN "Need
// to have created the smoothed grid layer first" and nothing more (every
// photo then counts as missing). The bits' ".prj" and ".aux.xml" files
// carry the batch's coordinate system (Batch::getSpatialReferenceWkt). Reads
// the mesh layer's arrays while the GUI thread waits in the step frame.

#include "products/OrthoRendering.h"

#include <string>

class Batch;
class TaskProgress;

OrthoRenderingResult runOrthos(TaskProgress* progress, Batch& batch);

// Whether the final mesh (Batch::getFinalMeshFile) was made from the
// project's dense point cloud as it is: true when the mesh has no record of
// its cloud (batch/ProductRecords.h) or either file cannot be read;
// otherwise false after ERROR "The mesh <file> was made from another dense
// point cloud than <file>: make the grid and mesh again, then the orthos".
// A mesh recorded as made from the project's cloud while that cloud was
// made from other inputs than today's scene (Batch::densePointCloudChanges;
// a cloud without a record is taken as today's) gives false too, after
// ERROR "The mesh <file> was made from the dense point cloud <file> of an
// earlier scene (<inputs> changed): generate the dense point cloud again,
// then the grid and mesh, then the orthos". A mesh whose record is
// unfinished or cannot be read gives false after ERROR "The mesh <file> is
// not used (<recordFaultText>): make the grid and mesh again, then the
// orthos"; a mesh of the project's cloud whose record is such gives false
// after ERROR "The mesh <file> was made from the dense point cloud <file>,
// which is not used (<recordFaultText>): generate the dense point cloud
// again, then the grid and mesh, then the orthos".
// A record of the mesh or of the cloud that says "unfinished" while a live
// run holds the claim under which it is written (gridMeshClaimFile,
// denseCloudWriteClaimFile) is looked at once that run has released it
// (waitWhileMeshesAreWritten, waitWhileCloudIsWritten): it is no stopped
// run's record; false, with no ERROR, when that wait is cancelled.
// The ortho step (window and runner) refuses such a mesh. The message
// without its level is put into `refusal` when given, for the window's box.
bool isFinalMeshOfTheDenseCloud(const Batch& batch, std::string* refusal = nullptr);

// The title of the warning box in which the window's ortho commands (side
// bar and menu) show why they refused to start; the runner shows no box.
inline constexpr const char* kOrthosRefusedTitle = "Orthos refused";
