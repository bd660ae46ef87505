// GoogleTest entry point of the OpenGL tests of the shell: Qt's X11 platform
// when there is an X display (Qt's offscreen platform offers no OpenGL
// widgets), otherwise the offscreen one, and the tests skip themselves.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") ? "xcb" : "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
