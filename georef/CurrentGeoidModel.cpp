/*
 * Holds the current geoid model behind a mutex and converts heights through it. get and set
 * exchange the shared pointer under the lock. choose builds a model from a file under the bin
 * folder and installs it only when it loads. The conversions take a snapshot through get, so they
 * never hold the lock while the model works.
 */
#include "georef/CurrentGeoidModel.h"

#include "core/Log.h"
#include "core/LogPath.h"
#include "georef/GeoidGeographicLib.h"
#include "georef/GeoidHeightMat.h"

#include <exception>

std::shared_ptr<const GeoidModel> CurrentGeoidModel::get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_;
}

void CurrentGeoidModel::set(std::shared_ptr<const GeoidModel> model) {
  std::shared_ptr<const GeoidModel> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping the held model into `old` moves its release outside the locked scope, so a model's
    // destructor never runs while the mutex is held.
    old.swap(model_);
    model_ = std::move(model);
  }
  // `old` is released here, outside the lock.
}

bool CurrentGeoidModel::choose(const std::string& choice, const std::filesystem::path& binFolder) {
  const std::filesystem::path geoids = binFolder / "geoids";
  if (choice == worldwideEgm96) {
    const std::filesystem::path path = geoids / "egm96-5";
    try {
      set(std::make_shared<const GeoidGeographicLib>(path));
      LOG_INFO("Loaded geoid model: " << quotedPathForLog(path));
      return true;
    } catch (const std::exception& e) {
      LOG_ERROR("Can not load file" << quotedPathForLog(path) << ": " << e.what());
      return false;
    }
  }
  if (choice == newZealandNzGeoid2009) {
    // The model logs its own ERROR when its grid does not load; a model that
    // covers nothing would silently drop the separations of the previous one.
    auto model = std::make_shared<const GeoidHeightMat>(geoids / "NewZealand" / "nzgeoid09.sid");
    if (!model->isLoaded()) return false;
    set(std::move(model));
    return true;
  }
  return false;
}

double CurrentGeoidModel::separation(const Eigen::Vector3d& geodetic) const {
  const std::shared_ptr<const GeoidModel> model = get();
  double n = 0;
  // The model takes latitude before longitude, the reverse of the vector's (lon, lat, h) order; a
  // point the model cannot answer gives 0.
  if (model && model->getGeoidHeight(geodetic.y(), geodetic.x(), n)) return n;
  return 0;
}

double CurrentGeoidModel::geoidToEllipsoidHeight(const Eigen::Vector3d& geodetic) const {
  return geodetic.z() + separation(geodetic);
}

double CurrentGeoidModel::ellipsoidToGeoidHeight(const Eigen::Vector3d& geodetic) const {
  return geodetic.z() - separation(geodetic);
}

CurrentGeoidModel& currentGeoidModel() {
  static CurrentGeoidModel holder;
  return holder;
}
