/*
 * Builds the placeholder by taking ownership of the moved file path.
 */
#include "layers/LayerUnloaded.h"

LayerUnloaded::LayerUnloaded(BPath file) {
  filename = std::move(file);
  modified = false;
}
