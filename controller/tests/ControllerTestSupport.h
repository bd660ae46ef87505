#pragma once
// Test support for the controller: a fixture that gives every test a home
// folder of its own (user settings, documents folder) and a program folder
// inside a temporary install tree, and releases the controller afterwards;
// and a recording main window.

#include "controller/BinFolder.h"
#include "controller/Globals.h"
#include "controller/MainWindowHost.h"
#include "core/AppController.h"
#include "core/StringConversions.h"
#include "core/widgets/BackgroundProcess.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Counts the emissions of a signal and keeps its last argument.
// The connection ends with the object.
struct Emissions {
  int count = 0;
  double last = -99;
  QObject context;
  template <class Sender, class Signal>
  Emissions(Sender* sender, Signal signal) {
    QObject::connect(sender, signal, &context, [this](auto... value) {
      ++count;
      ((last = value), ...);
    });
  }
};

// A main window whose close handler does what the program's does while a
// step runs: it refuses, asks the controller to quit afterwards and cancels
// the step.
class QuittingWindow : public QMainWindow {
 public:
  int acceptedCloses = 0;

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (BackgroundProcess* process = appController() ? appController()->heldBackgroundProcess() : nullptr) {
      getGlobals()->quitRequested = true;
      process->cancel();
      event->ignore();
      return;
    }
    ++acceptedCloses;
    event->accept();
  }
};

// Records the controller's calls on the main window, in order.
class RecordingMainWindow : public MainWindowHost {
 public:
  QMainWindow* mainWindowWidget() override { return &window; }
  bool setCurrentLogFile(BPath path) override {
    calls.push_back("setCurrentLogFile " + path.string());
    return true;
  }
  QMenu* getLayerMenu() const override { return layerMenu.get(); }
  void updateRecentFilesMenu() override { calls.push_back("updateRecentFilesMenu"); }
  void recenter() override { calls.push_back("recenter"); }
  void setSideBarState(int state) override { calls.push_back("setSideBarState " + std::to_string(state)); }
  void showCameraInfoView() override { calls.push_back("showCameraInfoView"); }
  void createLiveView() override { calls.push_back("createLiveView"); }

  QuittingWindow window;
  std::unique_ptr<QMenu> layerMenu = std::make_unique<QMenu>();
  std::vector<std::string> calls;
};

// Attaches a recording main window to the controller while it lives.
class AttachedMainWindow : public RecordingMainWindow {
 public:
  AttachedMainWindow() { getGlobals()->mainWindow = this; }
  ~AttachedMainWindow() override { getGlobals()->mainWindow = nullptr; }
};

// Where a test's program lies: <root>/programs/pelimbra is the program
// folder, <root>/bin64 the fallback bin folder.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "GDAL_DATA"}) {
      const char* value = std::getenv(name);
      savedEnvironment_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
    useHome("home");
    std::filesystem::create_directories(programFolder());
    std::filesystem::create_directories(fallbackBinFolder());
    programFolder_.emplace(programFolder());
  }

  void TearDown() override {
    resetGlobalsForTests();
    programFolder_.reset();
    for (const auto& [name, value] : savedEnvironment_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  // Makes <root>/<name> the home folder: the user settings and the
  // documents folder of a user who never ran the program.
  void useHome(const std::string& name) {
    home_ = root() / name;
    std::filesystem::create_directories(home_);
    setenv("HOME", home_.c_str(), 1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, pathToQString(home_ / ".config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, pathToQString(home_ / ".config"));
  }

  BPath root() const { return BPath(dir_.path().toStdString()); }
  BPath home() const { return home_; }
  BPath documents() const { return home() / "Documents"; }
  BPath programFolder() const { return root() / "programs" / "pelimbra"; }
  BPath fallbackBinFolder() const { return root() / "bin64"; }
  // The user-settings file of the controller's store.
  BPath settingsFile() const { return home() / ".config" / "Mivu" / "Pelimbra-3.conf"; }

  static void touch(const BPath& file) { std::ofstream(file) << "x\n"; }
  // Copies the program's axis model into `folder`.
  static void installAxes(const BPath& folder) {
    std::filesystem::copy_file(BPath(PELIMBRA_SOURCE_DIR) / "data" / "axes.osgt", folder / "axes.osgt");
  }
  // An installed program: the marker and the axis model beside it.
  void installProgram() const {
    touch(programFolder() / kBinFolderMarker);
    installAxes(programFolder());
  }

 private:
  QTemporaryDir dir_;
  BPath home_;
  std::map<std::string, std::optional<std::string>> savedEnvironment_;
  std::optional<ScopedProgramFolder> programFolder_;
};
