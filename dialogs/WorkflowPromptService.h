#pragma once
// The prompt service of the running program: the plain widget service plus
// the workflow dialogs. Parameter forms run CustomDialog, the coordinate
// frame question CoordinatesDialog, the export options SaveOptionsDialog,
// the coordinate-system question ChooseCrsDialog; the named dialogs
// "BundleAdjustmentDialog", "ExportCameraPosesDialog", "GridResampleDialog",
// "MeshDialog", "OrthosDialog", "DensePointCloudDialog", "RotationDialog",
// "NewBatchDialog" and "BatchOptionsDialog" are registered by the
// constructor, each preset from its request and writing the answers back
// into it on OK (the batch options dialog writes into the request's batch
// itself), and the shell's "ModifyGlobalOffsetDialog" and
// "CalculatorDialog", whose requests carry nothing. Dialogs are parented
// to the main window (none while there is none) or, for forms that ask for
// none, have no parent.
//
// The program's entry registers one for the program's life:
//
//   WorkflowPromptService prompts;
//   setPromptService(&prompts);

#include "core/widgets/WidgetPromptService.h"

class WorkflowPromptService : public WidgetPromptService {
 public:
  WorkflowPromptService();

  std::optional<std::string> askCoordinateFrameName() override;
  std::optional<SaveOptions> askSaveOptions(const SaveOptionsRequest& request) override;
  // The chosen system as one-line WKT; nothing when cancelled, or (after a
  // WARN line) when OK was pressed with no system selected.
  std::optional<std::string> askCoordinateSystem(const ChooseCrsRequest& request) override;

 protected:
  bool showForm(PromptForm& form) override;
};
