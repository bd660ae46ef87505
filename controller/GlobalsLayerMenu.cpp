#include "controller/Globals.h"

#include "layers/Layer.h"

#include <QMenu>

void Globals::refreshLayerMenu(QMenu* menu) {
  if (!menu) return;
  menu->clear();
  if (const std::shared_ptr<Layer> layer = getCurrentLayer()) layer->addLayerActions(menu);
}
