#pragma once
// Shared fixture of the configuration tests: a temporary folder per test and
// helpers to load a YAML text or read a saved file.

#include "core/Configuration.h"
#include "core/LogPath.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

// Readable failure messages for log lines.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

class ConfigurationFileTest : public ::testing::Test {
 protected:
  BPath path(const std::string& name) const {
    return BPath(dir_.path().toStdString()) / name;
  }
  BPath projectFile() const { return path("Project.pelimbra"); }

  static void writeFile(const BPath& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
  }
  static std::string readFile(const BPath& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Writes `yaml` to the project file and loads it into `config`.
  bool load(Configuration& config, const std::string& yaml) {
    writeFile(projectFile(), yaml);
    return config.loadYaml(projectFile());
  }
  std::string quotedProjectFile() const { return quotedPathForLog(projectFile()); }
  static std::string golden() { return readFile(BPath(PELIMBRA_TEST_DATA_DIR) / "DefaultProject.pelimbra"); }

 private:
  QTemporaryDir dir_;
};
