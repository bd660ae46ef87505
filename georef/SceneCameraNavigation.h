#pragma once
// A photo's camera record filled from one entry of a navigation log (the
// camera records live below the navigation logs, so this is a free function).

#include <cstddef>

struct SceneCamera;
class NavigationLogGps;

// Does nothing when `log` is null. Otherwise replaces the camera's navigation
// reading and both location estimates with what entry i holds: the position
// as the initial location estimate (when present), longitude/latitude/height
// as the GPS reading (when both are set), the position error as accuracy, a
// rotation other than the identity, speed, direction (as yaw), ellipsoid
// height and UTC time, each with its flag. Label, camera time and pose stay.
// `i` must be below the log's entry count.
void setCameraFromNavigationLog(SceneCamera& camera, const NavigationLogGps* log, std::size_t i);
