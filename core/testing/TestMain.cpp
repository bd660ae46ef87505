// GoogleTest entry point inside a Qt application object. GUI tests run
// headless: the offscreen platform is chosen unless the caller set one.
#include <gtest/gtest.h>

#include <cstdlib>

#ifdef PELIMBRA_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  TestApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
