/*
 * Turns the prompt service's answer into a frame: a cancelled dialog gives an empty name and no
 * frame, otherwise the factory is chosen by whether a reference position is given.
 */
#include "georef/CoordinateFrameQuestion.h"

#include "core/PromptService.h"
#include "georef/CoordinateFrameFactory.h"

std::string askCoordinateFrameName() { return promptService().askCoordinateFrameName().value_or(std::string()); }

GeographicCoordinateFramePtr createCoordinateFrameFromDialog(const Eigen::Vector3d* referenceGeodetic) {
  const std::string name = askCoordinateFrameName();
  if (name.empty()) return nullptr;
  return referenceGeodetic ? createCoordinateFrameNear(name, *referenceGeodetic) : createCoordinateFrame(name);
}
