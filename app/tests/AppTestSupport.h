#pragma once
// Test support for the shell: a fixture with a home folder and an installed
// program of its own (the controller's test fixture) that also closes the
// main windows it made before the controller goes, a small coloured PLY,
// and the text of a window's log view.

#include "app/MainWindow.h"
#include "app/MyPlainTextEdit.h"
#include "controller/Globals.h"
#include "controller/tests/ControllerTestSupport.h"

#include <QApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <osg/ref_ptr>
#include <osgGA/EventQueue>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A point of a test cloud: position and colour.
struct ColouredPoint {
  float x, y, z;
  int red, green, blue;
};

// The six points of the window tests, in a 40 x 40 square and above it.
inline std::vector<ColouredPoint> sixColouredPoints() {
  return {{0, 0, 0, 255, 0, 0},     {40, 0, 0, 0, 255, 0},    {0, 40, 0, 0, 0, 255},
          {40, 40, 0, 255, 255, 0}, {20, 20, 10, 255, 0, 255}, {20, 0, 20, 0, 255, 255}};
}

// Writes an ASCII PLY of the points.
inline void writeColouredPly(const BPath& path, const std::vector<ColouredPoint>& points) {
  std::ofstream out(path);
  out << "ply\nformat ascii 1.0\nelement vertex " << points.size()
      << "\nproperty float x\nproperty float y\nproperty float z\n"
         "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n";
  for (const ColouredPoint& p : points)
    out << p.x << ' ' << p.y << ' ' << p.z << ' ' << p.red << ' ' << p.green << ' ' << p.blue << '\n';
}

// The lines of the log view after its first ("Log").
inline QStringList logViewLines(const MainWindow& window) {
  QStringList lines = window.logView->toPlainText().split('\n');
  if (!lines.isEmpty()) lines.removeFirst();
  return lines;
}

class ShellTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
  }
  void TearDown() override {
    windows_.clear();
    ControllerTest::TearDown();
  }
  // A main window that lives until the end of the test.
  MainWindow& makeWindow() {
    windows_.push_back(std::make_unique<MainWindow>());
    return *windows_.back();
  }
  void closeWindows() { windows_.clear(); }
  // Closes the windows, then forgets the open batches.
  void closeWindowsAndBatches() {
    closeWindows();
    getGlobals()->batches.clear();
    getGlobals()->currentBatchIndex = -1;
  }
  // A new empty batch in the home folder, made current; null when it cannot
  // be made.
  std::shared_ptr<Batch> newBatch(const std::string& name) {
    if (!getGlobals()->createBatchFolder(home() / name, BPath())) return nullptr;
    return getGlobals()->getCurrentBatch();
  }

 private:
  std::vector<std::unique_ptr<MainWindow>> windows_;
};

// Queues one event through `addEvent` under the modifier mask `modifiers`
// and keeps the queued event in `kept`, so a test can ask afterwards whether
// the view handled it.
inline osgGA::GUIEventAdapter* queueKeptEvent(osgGA::EventQueue& queue,
                                              std::vector<osg::ref_ptr<osgGA::GUIEventAdapter>>& kept,
                                              unsigned modifiers, const std::function<void()>& addEvent) {
  queue.getCurrentEventState()->setModKeyMask(modifiers);
  addEvent();
  osgGA::EventQueue::Events events;
  queue.copyEvents(events);
  kept.push_back(events.back()->asGUIEventAdapter());
  return kept.back().get();
}
