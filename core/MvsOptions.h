#pragma once
// Section "mvs" (Configuration::MVS): the dense point cloud. The file paths and
// a few switches are registered values; readYamlEntry reads the dense
// matcher's settings (most of which go into its options file).

#include "core/BPath.h"
#include "core/ConfigOptionBase.h"

#include <cstdint>

namespace YAML {
class Node;
}

struct MvsOptions : ConfigOptionBase {
  // Relative to the project folder. DensePointCloudFile is the file the
  // dense step makes, written into the project file before a run (the
  // helpers on other machines find the run's work folder by it), so that
  // while a run under another file has not finished it names a file not yet
  // written; FinishedDensePointCloudFile then holds the project's dense
  // point cloud. Empty otherwise, and then not in the file.
  BPath DensePointCloudFile = BPath("PointCloudsAndMeshes") / "DensePointCloud.ply";
  BPath FinishedDensePointCloudFile;
  BPath GridPointCloudFile = BPath("PointCloudsAndMeshes") / "GridPointCloud.ply";
  BPath FinalMeshFile = BPath("PointCloudsAndMeshes") / "FinalMesh.ply";
  bool useSparse = false;      // use the sparse cloud as the dense cloud
  uint64_t level = 2;          // image pyramid level (0: full size)
  uint64_t csize = 4;          // try a feature every csize pixels
  double threshold = 0.7;      // acceptance threshold of dense matches, -1 to 1
  uint64_t wsize = 7;          // compared patches are wsize x wsize pixels
  uint64_t minNumImages = 2;   // keep matches seen in at least this many photos
  uint64_t CPU = 7;            // nothing consults it
  double quad = 4.0;           // rejects noisy reconstructions
  double maxAngle = 8.0;       // degrees that dense matches must be viewed apart
  bool usePatchFile = false;   // run the matcher with " -pa" and load its ".patch" results
  bool tileDensePointCloud = false;  // kept and saved; nothing consults it
  int tileSize = 1024;               // kept and saved; nothing consults it
  bool useOnlySelectedCameras = false;  // from the dense cloud dialog; never in the file
  bool useNoiseReduction = true;        // smooth the dense cloud after building it

  // Keys in any case: useSparse (readYamlBool); level, csize, wsize,
  // minNumImages, CPU (counts); threshold, quad, maxAngle (numbers);
  // FinishedDensePointCloudFile (a path, "\\" read as "/"). Any other
  // key logs WARN "Unexpected key '<key>' found when parsing YAML node 'mvs', ignored".
  void readYamlEntry(const YAML::Node& key, const YAML::Node& value) override;
};
