#pragma once
// Test helper: a process locale whose decimal separator is a comma
// (de_DE.UTF-8), to show that numbers in files, names and logs never depend
// on the locale. QCoreApplication sets the user's locale at start-up, after
// which the C library's printf and strtod follow it.
//
//   ScopedCommaDecimalLocale comma;
//   if (!comma.active()) GTEST_SKIP() << comma.whyNot();
//   EXPECT_EQ(doubleToString(1.5, 2), "1.50");
//
// The locale is taken from the system when installed there; otherwise it is
// compiled once with glibc's localedef (Debian package "locales") into the
// build folder and found through LOCPATH, so no root rights are needed.
// The test main runs whole test programs in it when PELIMBRA_TEST_COMMA_LOCALE
// is set (the "CommaLocale." runs of ctest). Not thread-safe: tests switch the
// locale while no other thread runs.

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace commaDecimalLocale {

inline constexpr const char* name = "de_DE.UTF-8";

// Where a locale compiled for the tests lives (one folder per build).
inline std::filesystem::path folder() {
#ifdef PELIMBRA_TEST_LOCALE_DIR
  return PELIMBRA_TEST_LOCALE_DIR;
#else
  return std::filesystem::temp_directory_path() / "pelimbra-test-locales";
#endif
}

inline bool decimalPointIsComma() {
  const std::lconv* conventions = std::localeconv();
  return conventions && std::string(conventions->decimal_point) == ",";
}

// Sets LC_ALL to `locale`, looking in folder() too; true when it took effect.
inline bool setProcessLocale(const char* locale) {
  if (std::setlocale(LC_ALL, locale)) return true;
  // glibc remembers a locale it did not find in a folder: the folder is only
  // searched once the locale is there.
  std::error_code error;
  if (!std::filesystem::exists(folder() / locale / "LC_NUMERIC", error)) return false;
  // LOCPATH is read at each setlocale call; it is set only around this one so
  // that the locales of the system archive stay reachable for later calls.
  const char* oldPath = std::getenv("LOCPATH");
  const std::string kept = oldPath ? oldPath : "";
  setenv("LOCPATH", folder().c_str(), 1);
  const bool ok = std::setlocale(LC_ALL, locale) != nullptr;
  if (oldPath) setenv("LOCPATH", kept.c_str(), 1);
  else unsetenv("LOCPATH");
  return ok;
}

// Compiles the locale into folder() unless it is there: localedef writes into
// a folder of this process, which is then renamed into place, so tests that
// start at once never see a half-written locale.
inline bool compileLocale(std::string& whyNot) {
  namespace fs = std::filesystem;
  const fs::path target = folder() / name;
  std::error_code error;
  if (fs::exists(target / "LC_NUMERIC", error)) return true;
  const fs::path work = folder() / ("tmp-" + std::to_string(getpid()));
  fs::create_directories(work, error);
  const std::string output = (work / name).string();
  const char* arguments[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", output.c_str(), nullptr};
  pid_t child = 0;
  int status = -1;
  if (posix_spawnp(&child, "localedef", nullptr, nullptr, const_cast<char**>(arguments), environ) == 0)
    waitpid(child, &status, 0);
  // localedef reports warnings with exit status 1 and still writes the locale.
  if (fs::exists(fs::path(output) / "LC_NUMERIC", error)) fs::rename(output, target, error);
  fs::remove_all(work, error);
  if (fs::exists(target / "LC_NUMERIC", error)) return true;
  whyNot = std::string("the comma-decimal locale ") + name +
           " is not installed and localedef could not make it (Debian package \"locales\"): skipped";
  return false;
}

// True when `name` can be made the process locale now (compiling it first
// when needed); the process locale is left as it was.
inline bool available(std::string& whyNot) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  bool ok = setProcessLocale(name) && decimalPointIsComma();
  if (!ok && compileLocale(whyNot)) ok = setProcessLocale(name) && decimalPointIsComma();
  std::setlocale(LC_ALL, previous.c_str());
  if (!ok && whyNot.empty())
    whyNot = std::string("the locale ") + name + " has no comma as its decimal point: skipped";
  return ok;
}

}  // namespace commaDecimalLocale

// Switches the process to the comma-decimal locale for its lifetime.
class ScopedCommaDecimalLocale {
 public:
  ScopedCommaDecimalLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
    active_ = commaDecimalLocale::available(whyNot_) &&
              commaDecimalLocale::setProcessLocale(commaDecimalLocale::name);
  }
  ~ScopedCommaDecimalLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  ScopedCommaDecimalLocale(const ScopedCommaDecimalLocale&) = delete;
  ScopedCommaDecimalLocale& operator=(const ScopedCommaDecimalLocale&) = delete;

  bool active() const { return active_; }
  const std::string& whyNot() const { return whyNot_; }

 private:
  std::string previous_;
  std::string whyNot_;
  bool active_ = false;
};
