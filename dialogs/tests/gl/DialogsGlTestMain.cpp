// GoogleTest entry point of the workflow tests in the shown main window:
// Qt's X11 platform when there is an X display (the offscreen platform draws
// no 3D view), otherwise the offscreen one, and the tests skip themselves.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") ? "xcb" : "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
