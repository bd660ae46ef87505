// Where the ortho pipeline keeps its results: the ortho resolution and the
// folder of the bits rendered at it, the completion test of a rendering, the
// summary and mosaic files, and showing the results folder to the user.

#include "batch/Batch.h"

#include "batch/BatchHost.h"
#include "batch/OrthoImageType.h"
#include "batch/ProductRecords.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "scene/Scene.h"

#include <filesystem>
#include <system_error>

double Batch::getOrthoResolution() const {
  const OutputOptions& output = options.output;
  if (output.do_summary_ortho && output.do_tiled_orthos)
    return output.summary_ortho_res > output.tiled_orthos_res ? output.tiled_orthos_res : output.summary_ortho_res;
  if (output.do_summary_ortho) return output.summary_ortho_res;
  if (output.do_tiled_orthos) return output.tiled_orthos_res;
  return 0.1;
}

BPath Batch::getOrthoResolutionFolder() const { return getOrthoBitsFolder() / toString(getOrthoResolution()); }

bool Batch::isOrthoPartDone(int renderType, double resolution) const {
  // An image type the scene does not have has no bits (its name would be another type's).
  if (!sceneHasImageType(*scene, renderType)) return false;
  const BPath marker = getOrthoBitsFolder() / toString(resolution) / (scene->getImageType(renderType) + "_done.txt");
  std::error_code error;
  if (!std::filesystem::exists(marker, error)) return false;
  // Bits of another surface, other cameras, other options or other photos are
  // not those of today.
  return madeFromOrUnrecorded(orthoBitsRecordFile(*this, renderType, resolution),
                              orthoBitsMadeFrom(*this, renderType, resolution));
}

bool Batch::orthosRendered() const { return isOrthoPartDone(options.output.currentRenderType, getOrthoResolution()); }

BPath Batch::getSummaryOrthoFile() const { return getResultsFolder() / qStringToPath(getSummaryName() + ".tif"); }

BPath Batch::getMosaicFile() const { return getResultsFolder() / qStringToPath(getMosaicName() + ".tif"); }

void Batch::openResultsFolder() {
  const BPath folder = getResultsOutputFolder();
  LOG_INFO("Opening results folder " << quotedPathForLog(folder));
  batchHost().showFolder(folder);
}

void Batch::askOpenResultsFolder() {
  PromptQuestion question;
  question.icon = PromptQuestion::Icon::Question;
  question.title = "Processing finished!";
  question.text = "Processing finished!\nOpen ortho results folder?";
  question.buttons = PromptButton::Yes | PromptButton::No;
  question.defaultButton = PromptButton::No;
  if (promptService().askQuestion(question) == PromptButton::Yes) openResultsFolder();
}
