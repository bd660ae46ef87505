#pragma once
// A selectable layer built with the node a subclass would build, counting
// the colour refreshes and the picked vertices it is told about.

#include "layers/SelectableGeometry.h"

#include <vector>

class TestSelectableLayer : public SelectableGeometry {
 public:
  struct Options {
    bool editable = true;
    bool colors = true;
    bool normals = false;
    GLenum mode = GL_POINTS;
  };

  TestSelectableLayer() : TestSelectableLayer(Options{}) {}
  explicit TestSelectableLayer(const Options& options) : SelectableGeometry(false, options.editable) {
    node = createNode(options.colors, options.normals, options.mode);
  }

  void updateDisplayedColors() override { ++colorRefreshes; }
  void selectedOne(size_t index) override {
    picked.push_back(index);
    SelectableGeometry::selectedOne(index);
  }

  int colorRefreshes = 0;
  std::vector<size_t> picked;  // selectedOne calls, in order
};
