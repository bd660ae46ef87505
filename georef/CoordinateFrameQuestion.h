#pragma once
// The question "which coordinate system?" that reading positions without a
// usable frame, and a scene without a frame, ask the user. It goes through
// the prompt service (core/PromptService.h), whose dialog lists
// "UTM (automatic zone)", "NZTM" and every UTM zone north and south; tests
// script the answer. GUI thread only.

#include "georef/GeographicCoordinateFrame.h"

#include <Eigen/Core>

#include <string>

// The chosen frame name, empty when the user cancels.
std::string askCoordinateFrameName();

// Asks for a frame name and makes the frame: with a reference position
// (lon, lat, h) by createCoordinateFrameNear, so that "UTM (automatic zone)"
// takes the zone of the reference; without one by createCoordinateFrame, so
// that the automatic zone gives no frame. Empty when the user cancels or the
// name makes no frame.
GeographicCoordinateFramePtr createCoordinateFrameFromDialog(const Eigen::Vector3d* referenceGeodetic);
