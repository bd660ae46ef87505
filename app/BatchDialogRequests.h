#pragma once
// The main window's two batch dialogs, asked through the prompt service by
// name: the workflow dialogs register the widgets, tests script the
// answers; until registered, each is answered as cancelled.
//
//   NewBatchRequest request;
//   if (promptService().askDialog(request)) create(request.batchFolder, request.templateFile);

#include "core/BPath.h"
#include "core/PromptService.h"

#include <QString>

#include <memory>

class Batch;

// "NewBatchDialog": the folder of the new batch (the location joined with
// its name) and the settings template (empty: the default options).
class NewBatchRequest final : public DialogRequest {
 public:
  QString dialogName() const override { return QStringLiteral("NewBatchDialog"); }
  QString title() const override { return QStringLiteral("New Batch"); }

  BPath batchFolder;
  BPath templateFile;
};

// "BatchOptionsDialog" on a batch: when accepted, the dialog has written the
// changed options into the batch (and removed, after asking, the results
// they make stale).
class BatchOptionsRequest final : public DialogRequest {
 public:
  explicit BatchOptionsRequest(std::shared_ptr<Batch> batchToEdit) : batch(std::move(batchToEdit)) {}
  QString dialogName() const override { return QStringLiteral("BatchOptionsDialog"); }
  QString title() const override { return QStringLiteral("Batch Options"); }

  std::shared_ptr<Batch> batch;
};
