#pragma once
// Photos of the camera window given GPS data by time: a GPS array through the
// time-stamp matching dialog, and a navigation log with a known clock offset
// and a fixed antenna offset.

#include <Eigen/Core>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

struct SceneCamera;
class EditCamerasWindow;
class GpsArray;
class NavigationLogGps;

// Asks for the clock offset and threshold with the time-stamp matching dialog
// ("MatchTimeStampDialog") over the admitted photos (`flags`: one per photo,
// null for all) that have a camera time and the entries that have a GPS time
// (only the triggered ones when the array holds any, INFO "useTriggeredOnly:
// 1"); when accepted gives the entries to the photos by time
// (Scene::setLocationEstimatesByTime), recomputes every location estimate in
// the working scene's frame and rebuilds the camera table. Cancelled:
// nothing changes.
void matchGpsToPhotosByTime(EditCamerasWindow& window, const GpsArray& gps, const std::vector<bool>* flags);

// Every selected camera (one flag per camera) with a camera time t takes the
// log entry whose UTC time is nearest to t + clockOffset, strictly within 2
// seconds (of equal ones the first; entries without a time never match):
// its navigation reading and initial location estimate from that entry
// (setCameraFromNavigationLog, INFO "Time Diff: <seconds>"); then, when it
// has an initial location estimate, its adjusted location becomes that
// estimate plus `antennaOffset`, turned by the reading's init rotation when
// it has one. Cameras without such an entry keep what they had. Returns the
// number of cameras placed.
int setCamerasFromNavigationLogByTime(std::vector<SceneCamera>& cameras, const NavigationLogGps& log,
                                      boost::posix_time::time_duration clockOffset,
                                      const Eigen::Vector3d& antennaOffset, const std::vector<bool>& selection);
