/*
 * Thin wrappers that turn command parameters into prompt-service requests. A gate decides whether
 * a command may use the current batch, depending on whether a background step is running.
 */
#include "controller/CommandPrompts.h"

#include "batch/ProcessingStep.h"
#include "core/Log.h"
#include "core/PromptService.h"

std::optional<double> askNumberInput(const QString& title, const QString& label, double value, double minimum,
                                     int decimals) {
  NumberRequest request;
  request.title = title;
  request.label = label;
  request.value = value;
  request.minimum = minimum;
  // The upper bound is INT_MAX for every caller; only the lower bound can be set.
  request.maximum = 2147483647;
  request.decimals = decimals;
  return promptService().askNumber(request);
}

bool askDouble(const QString& title, const QString& name, double* value) {
  PromptForm form(title, true);
  form.addDouble(name, value);
  return promptService().askForm(form);
}

bool askInt(const QString& title, const QString& name, int* value) {
  PromptForm form(title, true);
  form.addInt(name, value);
  return promptService().askForm(form);
}

std::shared_ptr<Batch> batchForCommand(const Globals& globals, WithoutBatch without, WhileStepRuns running) {
  std::shared_ptr<Batch> batch = globals.getCurrentBatch();
  if (!batch) {
    if (without == WithoutBatch::NeedABatch) LOG_ERROR("Need a batch");
    return nullptr;
  }
  // Skip checks quietly. Refuse goes through refuseWhileStepRuns, which also gives the refusal
  // warning. Proceed checks neither.
  if (running == WhileStepRuns::Skip && isBackgroundProcessRunning()) return nullptr;
  if (running == WhileStepRuns::Refuse && refuseWhileStepRuns()) return nullptr;
  return batch;
}

bool mayChangeScene() { return !refuseWhileStepRuns(); }
