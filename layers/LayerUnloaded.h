#pragma once
// The placeholder that stands in the layer list for a result file of a batch
// until the user shows it; the controller then loads the real layer from the
// file and replaces the placeholder. It has no node (always hidden), selects
// nothing, cannot be saved, and starts unmodified.

#include "layers/Layer.h"

class LayerUnloaded : public Layer {
  Q_OBJECT

 public:
  explicit LayerUnloaded(BPath filename);
};
