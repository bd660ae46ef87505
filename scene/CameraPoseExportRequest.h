#pragma once
// The question for the camera-pose export options ("ExportCameraPosesDialog"),
// asked through the prompt service: the widget comes with the workflow
// dialogs, tests script the answer.
//
//   CameraPoseExportRequest request(worldOffset);
//   if (promptService().askDialog(request)) use(request.options);

#include "core/PromptService.h"
#include "scene/CameraPoseExportOptions.h"

class CameraPoseExportRequest final : public DialogRequest {
 public:
  // Preset as the dialog starts: every box unchecked, metres, degrees, the
  // first entry of each list and `origin` as the local origin.
  explicit CameraPoseExportRequest(const Eigen::Vector3d& origin = Eigen::Vector3d::Zero()) {
    options.eulerAngles = false;
    options.offset = origin;
  }
  QString dialogName() const override { return QStringLiteral("ExportCameraPosesDialog"); }
  QString title() const override { return QStringLiteral("Export Camera Poses"); }

  CameraPoseExportOptions options;  // the answers once the dialog was accepted
};
