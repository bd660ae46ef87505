#pragma once
// The question of the ortho options dialog ("OrthosDialog"), asked through
// the prompt service: the widget comes with the workflow dialogs, tests
// script the answer. The request is preset from the batch's "output"
// options; the batch writes an accepted answer back (Batch::doOrthos), with
// "do_summary_ortho" off and "do_tiled_orthos" on, as the dialog does.
//
//   OrthosRequest request(batch.options.output);
//   if (promptService().askDialog(request)) use(request.answer);

#include "core/OutputOptions.h"
#include "core/PromptService.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

class Batch;
class Scene;

struct OrthosAnswer {
  bool sharpen = false;                // "sharpen_orthos"
  std::string fileType = "Tif";        // "orthoFileType": "Tif" or "GeoTif"
  double tiledResolution = 0.1;        // "tiled_orthos_res", metres per pixel
  double tileSize = 819.2;             // "tile_size", metres
  bool tileMesh = false;               // "tileMesh"
  bool doMosaic = true;                // "doMosaic"
  bool trimMosaic = true;              // "trimMosaic"
  bool showMosaicOverlay = true;       // "showMosaicOverlay"
  QString mosaicName = "Mosaic_Color"; // "currentMosaicName", a plain name
  int downSampleNTimes = 2;            // "downSampleNTimes", 0 or more
  int renderType = 0;                  // "currentRenderType", an image-type index
  QString outputFolderName = "Color";  // "currentOutputFolderName", a plain name
};

// The ground sample distance of the input photos, as a guide: the range and
// median over the photos of their median distance to the tie points they
// see, times one over the focal length in pixels (first group). In metres
// for a scene with a coordinate frame, in scene units without one.
struct NativeGsd {
  double minimumM = 0;
  double maximumM = 0;
  double medianM = 0;
};

// The native GSD of the scene's placed photos (estimated, seeing tie
// points); none without such a photo or a focal length.
std::optional<NativeGsd> estimateNativeGsd(const Scene& scene);

class OrthosRequest final : public DialogRequest {
 public:
  explicit OrthosRequest(const OutputOptions& options) {
    answer.sharpen = options.sharpen_orthos;
    answer.fileType = options.orthoFileType;
    answer.tiledResolution = options.tiled_orthos_res;
    answer.tileSize = options.tile_size;
    answer.tileMesh = options.tileMesh;
    answer.doMosaic = options.doMosaic;
    answer.trimMosaic = options.trimMosaic;
    answer.showMosaicOverlay = options.showMosaicOverlay;
    answer.mosaicName = options.currentMosaicName;
    answer.downSampleNTimes = options.downSampleNTimes;
    answer.renderType = options.currentRenderType;
    answer.outputFolderName = QString::fromStdString(options.currentOutputFolderName.string());
  }
  QString dialogName() const override { return QStringLiteral("OrthosDialog"); }
  QString title() const override { return QStringLiteral("Create Orthos"); }

  OrthosAnswer answer;  // the answers once the dialog was accepted
  // Shown by the dialog, filled by the batch: the photos' native GSD (none
  // without photos or a focal length) and the scene's image-type names, in
  // order (an answer's renderType indexes them).
  std::optional<NativeGsd> nativeGsd;
  QStringList imageTypes;
  // A scene without a coordinate frame: sizes are in scene units
  // (batch/FrameLessDefaults.h).
  bool sceneUnits = false;
  // The run these options name was begun and not finished
  // (hasUnfinishedOrthoRun): the dialog opens with its tile folder and
  // mosaic names, not the names it proposes from the pixel size, so that OK
  // finishes that run where it stopped.
  bool unfinishedRun = false;
};

// Whether the ortho run of the batch's stored options was begun (its bits'
// resolution folder or its tile folder exists) and is not finished: no
// "ResultsDone.txt" in the tile folder or, with "doMosaic", no mosaic file.
bool hasUnfinishedOrthoRun(const Batch& batch);

// Fills what the dialog shows besides the options from the batch's scene:
// the image-type names and, with photos and a focal length, the native GSD.
// For a scene without a coordinate frame it marks the request as in scene
// units and starts a GSD and tile size still at their metre defaults from
// the native GSD (batch/FrameLessDefaults.h), unless the request resumes an
// unfinished run (whose values they are). Nothing without a scene.
void fillOrthosRequest(const Scene* scene, OrthosRequest& request);
