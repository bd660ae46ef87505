#pragma once
// A small synthetic ".sid" geoid grid for tests, and a guard that installs a
// current geoid model for one test and removes it afterwards.

#include "georef/CurrentGeoidModel.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// 4 rows from latitude -40 southwards, 5 columns from longitude 173 eastwards,
// both spaced 30 arc-minutes; the value at (row j, column i) is 10 + j + 2 i.
inline std::filesystem::path writeTestSidGrid(const std::filesystem::path& folder,
                                              const std::string& name = "test.sid") {
  const std::filesystem::path path = folder / name;
  std::ofstream out(path);
  out << "4 5\n-40 173 30 30\n";
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 5; ++i) out << (10 + j + 2 * i) << (i + 1 < 5 ? " " : "\n");
  }
  return path;
}

class ScopedGeoidModel {
 public:
  explicit ScopedGeoidModel(std::shared_ptr<const GeoidModel> model) : old_(currentGeoidModel().get()) {
    currentGeoidModel().set(std::move(model));
  }
  ~ScopedGeoidModel() { currentGeoidModel().set(old_); }
  ScopedGeoidModel(const ScopedGeoidModel&) = delete;
  ScopedGeoidModel& operator=(const ScopedGeoidModel&) = delete;

 private:
  std::shared_ptr<const GeoidModel> old_;
};

// A model with one constant separation everywhere.
class ConstantGeoid : public GeoidModel {
 public:
  explicit ConstantGeoid(double separationM) : separationM_(separationM) {}
  using GeoidModel::getGeoidHeight;
  bool getGeoidHeight(double, double, double& heightM) const override {
    heightM = separationM_;
    return true;
  }

 private:
  double separationM_;
};
