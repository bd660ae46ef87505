/*
 * Loads the axis model into the layer's node and, when a show setting is given, takes its current
 * value as the mask and forwards its changes to setVisible.
 */
#include "layers/LayerAxis.h"

#include "core/Log.h"
#include "core/LogPath.h"
#include "core/SignaledValues.h"
#include "core/StringConversions.h"

#include <osgDB/ReadFile>

LayerAxis::LayerAxis(SignaledBool* show, BPath modelFile) {
  node = osgDB::readRefNodeFile(pathToString(modelFile));
  if (!node) LOG_WARN("Can not read the axis model " << quotedPathForLog(modelFile));
  if (!show) return;
  if (node) node->setNodeMask(show->value() ? 0xFFFFFFFFu : 0u);
  connect(show, &SignaledBool::valueChanged, this, &Layer::setVisible);
}
