#pragma once
// The question of the dense point cloud dialog ("DensePointCloudDialog"),
// asked through the prompt service: the widget comes with the workflow
// dialogs, tests script the answer. The batch writes an accepted answer
// into its "mvs" options (Batch::doDensePointCloudDialog).
//
//   DensePointCloudRequest request(batch.options.mvs, "DensePointCloud");
//   if (promptService().askDialog(request)) use(request.answer);

#include "core/MvsOptions.h"
#include "core/PromptService.h"

#include <QString>

#include <cstdint>

// The title of the warning box that tells, before the dialog, that the
// project's dense point cloud was made for an earlier scene
// (Batch::tellDenseCloudOfEarlierScene's message).
inline constexpr const char* kDenseCloudOfEarlierSceneTitle = "Dense point cloud of an earlier scene";

struct DensePointCloudAnswer {
  uint64_t minNumImages = 2;
  int level = 2;             // the index of the level choice, 0 to 5
  uint64_t csize = 4;
  double threshold = 0.7;
  uint64_t wsize = 7;        // one of 5, 7, 9, 11, 13 (7 when none is chosen)
  double maxAngle = 8.0;
  bool useNoiseReduction = true;
  bool useSparse = false;
  bool useOnlySelectedCameras = false;  // "Use only selected cameras"
  QString layerName;         // the dense file's name in "PointCloudsAndMeshes", without extension
};

class DensePointCloudRequest final : public DialogRequest {
 public:
  // Preset as the dialog starts: the batch's options and its dense file's name.
  DensePointCloudRequest(const MvsOptions& options, const QString& layerName) {
    answer.minNumImages = options.minNumImages;
    answer.level = int(options.level);
    answer.csize = options.csize;
    answer.threshold = options.threshold;
    answer.wsize = options.wsize;
    answer.maxAngle = options.maxAngle;
    answer.useNoiseReduction = options.useNoiseReduction;
    answer.useSparse = options.useSparse;
    answer.useOnlySelectedCameras = options.useOnlySelectedCameras;
    answer.layerName = layerName;
  }
  QString dialogName() const override { return QStringLiteral("DensePointCloudDialog"); }
  QString title() const override { return QStringLiteral("Dense Point Cloud"); }

  DensePointCloudAnswer answer;  // the answers once the dialog was accepted
};
