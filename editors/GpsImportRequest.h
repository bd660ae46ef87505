#pragma once
// The GPS import dialog asked through the prompt service: the user describes
// the columns of a delimited text table; when accepted, `gpsTemplate` holds
// what was set. With `forControlPoints` the dialog is in control-point mode
// (its own template folder and remembered template).

#include "core/BPath.h"
#include "core/PromptService.h"
#include "georef/GpsTemplate.h"

class ImportGpsRequest final : public DialogRequest {
 public:
  ImportGpsRequest(BPath table, bool controlPoints) : file(std::move(table)), forControlPoints(controlPoints) {}
  QString dialogName() const override { return QStringLiteral("ImportGpsDialog"); }
  QString title() const override { return QStringLiteral("Import GPS"); }

  BPath file;
  bool forControlPoints = false;
  GpsTemplate gpsTemplate;
};
