/*
 * Keeps the current batch and camera indices of Globals in range, and converts heights with the
 * chosen geoid model. A batch index counts only from 0 up to below the batch count, and a camera
 * index only below the current batch's photo count. Out-of-range values read as no batch or no
 * camera instead of failing. Camera changes are announced through currentCameraChanged. The height
 * conversions use a zero separation when no model is loaded or the model gives no answer.
 */
#include "controller/Globals.h"

#include "batch/Batch.h"
#include "georef/CurrentGeoidModel.h"

namespace {

// Negative indices are rejected before the cast, so -1 never turns into a huge size_t.
bool isIndexOf(int index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

}  // namespace

std::shared_ptr<Batch> Globals::getCurrentBatch() const {
  return isIndexOf(currentBatchIndex, batches.size()) ? batches[static_cast<size_t>(currentBatchIndex)] : nullptr;
}

// An out-of-range index selects the last batch, e.g. index 7 with 3 batches gives 2, and an empty
// list gives -1.
void Globals::setCurrentBatch(int index) {
  if (batches.empty())
    currentBatchIndex = -1;
  else if (isIndexOf(index, batches.size()))
    currentBatchIndex = index;
  else
    currentBatchIndex = static_cast<int>(batches.size()) - 1;
}

void Globals::setCurrentBatchAndCamera(int batch, int camera) {
  if (batch == currentBatchIndex && camera == currentCameraIndex) return;
  currentBatchIndex = batch;
  const std::shared_ptr<Batch> current = getCurrentBatch();
  currentCameraIndex = current && isIndexOf(camera, current->getNumPhotos()) ? camera : -1;
  emit currentCameraChanged(currentCameraIndex);
}

void Globals::setCurrentCamera(int camera) {
  // The camera is stored without a range check; hasCurrentCamera is what tests it against the
  // photo count.
  if (camera == currentCameraIndex || !getCurrentBatch()) return;
  currentCameraIndex = camera;
  emit currentCameraChanged(camera);
}

bool Globals::hasCurrentCamera() const {
  const std::shared_ptr<Batch> batch = getCurrentBatch();
  return batch && isIndexOf(currentCameraIndex, batch->getNumPhotos());
}

double Globals::getGeoidSeparation(double longitudeDeg, double latitudeDeg) const {
  const std::shared_ptr<const GeoidModel> model = geoidModel.get();
  double separation = 0;
  // The model is asked latitude first.
  if (!model || !model->getGeoidHeight(latitudeDeg, longitudeDeg, separation)) return 0;
  return separation;
}

double Globals::geoidToEllipsoidHeight(double longitudeDeg, double latitudeDeg, double heightM) const {
  return heightM + getGeoidSeparation(longitudeDeg, latitudeDeg);
}

double Globals::ellipsoidToGeoidHeight(double longitudeDeg, double latitudeDeg, double heightM) const {
  return heightM - getGeoidSeparation(longitudeDeg, latitudeDeg);
}
