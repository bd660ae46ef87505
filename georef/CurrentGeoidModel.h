#pragma once
// The program's current geoid model and the height conversions through it.
//
// One process-wide holder (currentGeoidModel()) is the registration point: the
// application controller chooses the model and every height conversion of the
// program (local cartesian frames, GPS arrays, the scene) asks it. Until a
// model is chosen there is none and every separation counts as 0.
//
// Thread-safe: the model is swapped under a lock and readers take a shared
// snapshot, so a model replaced while a work thread still converts with it
// stays alive until that conversion ends.

#include "georef/GeoidModel.h"

#include <Eigen/Core>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

class CurrentGeoidModel {
 public:
  // The menu texts of the models the controller offers.
  static constexpr const char* worldwideEgm96 = "Worldwide Geoid (EGM96-5)";
  static constexpr const char* australiaAusGeoid09 = "Australia Vertical Datum (AUSGeoid09)";
  static constexpr const char* newZealandNzGeoid2009 = "New Zealand Vertical Datum (NZGeoid2009)";

  std::shared_ptr<const GeoidModel> get() const;
  // Installs `model` (null: no current model).
  void set(std::shared_ptr<const GeoidModel> model);

  // Makes and installs the model of one menu choice from the bin folder:
  //   worldwideEgm96        -> GeoidGeographicLib of <bin>/geoids/egm96-5
  //   newZealandNzGeoid2009 -> GeoidHeightMat of <bin>/geoids/NewZealand/nzgeoid09.sid
  //   anything else (australiaAusGeoid09: no grid exists) -> nothing changes.
  // A grid that cannot be read logs ERROR ("Can not load file" and its path)
  // and leaves the current model in place. True when a new model was installed.
  bool choose(const std::string& choice, const std::filesystem::path& binFolder);

  // h + N at (lon, lat) of `geodetic` = (lon, lat, H); H unchanged without a
  // model or outside it. Never fails.
  double geoidToEllipsoidHeight(const Eigen::Vector3d& geodetic) const;
  // H = h - N at (lon, lat) of `geodetic` = (lon, lat, h); h unchanged without a
  // model or outside it. Never fails.
  double ellipsoidToGeoidHeight(const Eigen::Vector3d& geodetic) const;

 private:
  // The separation at (lon, lat); 0 without a model or outside it.
  double separation(const Eigen::Vector3d& geodetic) const;

  mutable std::mutex mutex_;
  std::shared_ptr<const GeoidModel> model_;
};

// The process-wide holder (a function-local static).
CurrentGeoidModel& currentGeoidModel();
