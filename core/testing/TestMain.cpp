// GoogleTest entry point inside a Qt application object. GUI tests run
// headless: the offscreen platform is chosen unless the caller set one.
//
// PELIMBRA_TEST_COMMA_LOCALE=1 runs every test in the comma-decimal locale
// de_DE.UTF-8, set as a user's environment would set it: the Qt application
// object applies LC_ALL at its construction. Where the locale cannot be had,
// every test is skipped with a message.
#include "core/testing/CommaDecimalLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef PELIMBRA_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

class SkipEveryTest : public ::testing::Environment {
 public:
  explicit SkipEveryTest(std::string why) : why_(std::move(why)) {}
  void SetUp() override { GTEST_SKIP() << why_; }

 private:
  std::string why_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  const bool inCommaLocale = std::getenv("PELIMBRA_TEST_COMMA_LOCALE") != nullptr;
  std::string whyNot;
  if (inCommaLocale && commaDecimalLocale::available(whyNot)) {
    if (!std::setlocale(LC_ALL, commaDecimalLocale::name))  // not installed: compiled for the tests
      setenv("LOCPATH", commaDecimalLocale::folder().c_str(), 1);
    setenv("LC_ALL", commaDecimalLocale::name, 1);
  }
  TestApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  if (inCommaLocale && !commaDecimalLocale::decimalPointIsComma()) {
    if (whyNot.empty())
      whyNot = std::string("the locale ") + commaDecimalLocale::name + " is not in effect: skipped";
    // GoogleTest's own mark, by which ctest counts the test as skipped.
    std::printf("[  SKIPPED ] %s\n", whyNot.c_str());
    ::testing::AddGlobalTestEnvironment(new SkipEveryTest(whyNot));
  }
  return RUN_ALL_TESTS();
}
