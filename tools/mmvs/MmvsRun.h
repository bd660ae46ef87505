#pragma once
// The whole program: reads the command line and the inputs, matches, writes
// the results. Returns the exit status: 0 only when the results are in
// place; otherwise one line on `errors` names the file (and line) at fault.
// Progress lines go to `messages`.

#include <ostream>
#include <string>
#include <vector>

struct DenseMatchingStats;
enum class CellOwnership;

// `ownership`: which cells a reference leaves to earlier ones; the former
// rule is there for the benchmark only (the command line has no switch).
int runMmvs(const std::vector<std::string>& arguments, std::ostream& messages, std::ostream& errors,
            DenseMatchingStats* stats = nullptr);
int runMmvs(const std::vector<std::string>& arguments, std::ostream& messages, std::ostream& errors,
            DenseMatchingStats* stats, CellOwnership ownership);
