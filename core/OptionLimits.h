#pragma once
// The sensible range of the number options of a Configuration, in one table
// that the project reader and the processing steps both consult: a value
// read from a project file outside its range is refused there (the option
// keeps its value), and a step that gets one in memory refuses to run.
//
// Sizes, distances, thresholds and counts have a least sensible value (more
// than 0, or at least 0 or 1), and every number option a most value beyond
// which its step cannot work or cannot end in reasonable time (the reason
// stands beside each in the table); an option not in the table takes any
// finite number. The options dialogs take the ranges of their fields from
// the table, so that what a dialog accepts the project file keeps. Sections
// are named as the project file names them ("output", "feature", "sfm", ...)
// and keys as in the file; both are compared ignoring case, as the section
// readers compare them. The GPS matching radius, the number of the
// "distance" pre-filter, is the key "distance" of the section "matcher".
//
//   optionLimit("output", "gridCellSize")        -> more than 0, at most 20000000
//   optionLimit("sfm", "num_ransac_iterations")  -> at least 1, at most 100000

#include "core/NumberLimit.h"

#include <string>
#include <string_view>
#include <vector>

NumberLimit optionLimit(std::string_view section, std::string_view key);

// The table, in its order: every option that has limits.
struct LimitedOption {
  const char* section;
  const char* key;
  NumberLimit limit;
  bool oddOnly = false;  // only odd whole numbers within the limit
};
std::vector<LimitedOption> limitedOptions();

// Why `value` (read from the text `text`) is refused as the option
// `section`.`key`: "'<text>' is out of range: must be more than 0" (or "at
// least", "at most", "less than" the limit it breaks, or "must be an odd
// whole number"), or "'<text>' is not a finite number"; empty when it is
// admitted.
std::string optionValueRefusal(std::string_view section, std::string_view key, std::string_view text, double value);

// Throws ConfigReadError (YamlValueReaders.h) with optionValueRefusal's
// reason when the value is refused; returns the value otherwise. For the
// section readers of the project file.
double admittedOptionValue(std::string_view section, std::string_view key, std::string_view text, double value);

// Whether a step may use the option's value held in memory; when not, logs
// ERROR "The option <section>.<key> = <value> is out of range: must be more
// than 0; nothing was made" (or the most value it passes) and returns false.
bool stepAdmitsOption(std::string_view section, std::string_view key, double value);
