#pragma once
// A layer for the panel and file-command tests: two display items, a
// visibility of its own, a context-menu entry for its row and for its first
// display item, and a modified flag the test sets.

#include "layers/Layer.h"

#include <QMenu>

#include <string>
#include <vector>

class PanelTestLayer : public Layer {
 public:
  bool visible = true;
  bool modified = false;
  std::vector<bool> itemVisible{true, false};
  std::vector<std::string> calls;

  std::vector<std::string> getDisplayItemNames() const override { return {"Points", "Outline"}; }
  bool isDisplayItemVisible(int index) const override {
    return index >= 0 && index < int(itemVisible.size()) && itemVisible[size_t(index)];
  }
  void setDisplayItemVisible(int index, bool shown) override {
    calls.push_back("setDisplayItemVisible " + std::to_string(index) + " " + (shown ? "true" : "false"));
    if (index >= 0 && index < int(itemVisible.size())) itemVisible[size_t(index)] = shown;
  }
  bool isVisible() const override { return visible; }
  void setVisible(bool shown) override {
    calls.push_back(std::string("setVisible ") + (shown ? "true" : "false"));
    visible = shown;
  }
  bool isModified() const override { return modified; }
  // The row gets "Own entry", the first display item "Item entry", the
  // second nothing.
  bool fillContextMenu(int displayItemIndex, QMenu* menu) override {
    if (displayItemIndex == -1) menu->addAction(QStringLiteral("Own entry"));
    if (displayItemIndex == 0) menu->addAction(QStringLiteral("Item entry"));
    return true;
  }
};
