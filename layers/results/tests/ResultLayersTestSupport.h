#pragma once
// What the GPS-track and camera-position layer tests share: every host
// registered, and a coordinate frame whose positions are the geodetic
// values themselves.

#include "georef/GeographicCoordinateFrame.h"
#include "layers/results/tests/FakeResultLayersHost.h"
#include "pointcloud/tests/FakePointCloudHost.h"

#include <string>

// Frame positions equal to (longitude, latitude, height); named by choice.
class PassThroughFrame : public GeographicCoordinateFrame {
 public:
  explicit PassThroughFrame(std::string frameName = "Pass through") : name_(std::move(frameName)) {}
  Eigen::Vector3d toFrame(const Eigen::Vector3d& geodetic) const override { return geodetic; }
  Eigen::Vector3d toGeodetic(const Eigen::Vector3d& framePosition) const override { return framePosition; }
  std::string getName() const override { return name_; }

 private:
  std::string name_;
};

// The layer-model, point-cloud and result-layer fakes, registered while
// they live.
struct ResultHosts {
  FakeLayerModelHost model;
  FakePointCloudHost pointCloud{model};
  FakeResultLayersHost results;
};
