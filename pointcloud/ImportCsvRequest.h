#pragma once
// The question for the layout of a CSV point file ("ImportCsvDialog"),
// asked through the prompt service: the widget comes with
// pointcloud/widgets, tests script the answer.
//
//   ImportCsvRequest request(file, true);
//   if (promptService().askDialog(request)) use(request.values);

#include "core/BPath.h"
#include "core/ImportCsvValues.h"
#include "core/PromptService.h"

class ImportCsvRequest final : public DialogRequest {
 public:
  // `enableColor`: whether the colour columns can be chosen.
  ImportCsvRequest(BPath file, bool enableColor) : filename(std::move(file)), enableColor(enableColor) {}
  QString dialogName() const override { return QStringLiteral("ImportCsvDialog"); }
  QString title() const override { return "Import " + QString::fromStdString(filename.string()); }

  BPath filename;            // the file previewed
  bool enableColor = true;
  ImportCsvValues values;    // the answers once the dialog was accepted
};
