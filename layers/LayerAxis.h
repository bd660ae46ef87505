#pragma once
// The axis gizmo at the world origin: a model read from a file (the
// program's "axes.osgt", three coloured axis lines) that follows an
// observable "show" setting. The layer stays modified (it is never saved).

#include "layers/Layer.h"

class SignaledBool;

class LayerAxis : public Layer {
  Q_OBJECT

 public:
  // Reads the node from `modelFile` with the scene-graph library's file
  // reader; shows it when `show` is set and follows show's changes. A file
  // that cannot be read leaves the layer without node (hidden, ignoring
  // setVisible), after a WARN line. `show` must outlive the layer or the
  // connection (Qt drops it when `show` is destroyed).
  LayerAxis(SignaledBool* show, BPath modelFile);
};
