#pragma once
// Runs external programs and waits for them.
//
// A command is an argument list: the program (looked up on PATH when it
// holds no '/') followed by its arguments, each handed to the program
// exactly as given. No shell ever sees it, so spaces, quotes, ';', '$()'
// or backticks in an argument are just characters. Standard input and
// output can be connected to files, which takes the place of a shell's
// '<' and '>'.
//
// Both runners log the command line at INFO (a quoted form for reading
// only, see commandLineForLog) and block the calling thread until the
// program has ended. The result is the program's exit status: 0 is
// success, anything else a failure; 128 + n when signal n ended it; -1
// (after an ERROR line) when it could not be started or a redirection file
// could not be opened. Safe to call from several threads at once.
//
// A program started here never outlives this process: when this process
// ends while the program runs, however it ends (a kill included), the
// program is killed (SIGKILL) by the system. What the program started in
// turn is its own affair.
//
// The start copies none of this process's memory (a vfork-style start, as
// posix_spawn makes), so it costs the same for a program of any size and is
// not refused for want of memory to copy. The program gets this thread's
// signal mask and the default action for the signals this process catches.
// The peak memory of each program run here is noted when it ends
// (core/HelperPeakMemory.h).

#include "core/BPath.h"

#include <string>
#include <vector>

struct CommandRedirection {
  BPath standardInput;   // empty: the program reads our standard input
  BPath standardOutput;  // empty: see the runner; else created or truncated
  // runCommandPiped only: when given, the lines of the standard error
  // (without their ends) are appended here instead of being logged, so that
  // the caller, who knows what the program's failure means to it, logs them.
  std::vector<std::string>* standardErrorLines = nullptr;
};

// Runs the command with its standard output and standard error read through
// pipes. The output is copied to our standard output stream (std::cout,
// which the program logs line by line at INFO) one whole line per write as
// each line is complete, however long it is and however the program wrote
// it; a last line without a line end follows, flushed, when the program
// closes its output. Lines of programs run at the same time never mix inside
// one line. With `redirection.standardOutput` set the output goes to that
// file instead. Each line of the standard error (where programs say why they
// fail) is logged at WARN, without its line end (or handed to the caller:
// `redirection.standardErrorLines`). Both streams are read at
// once, each in its own order, so a program that writes much to one while
// the other is quiet never stalls.
int runCommandPiped(const std::vector<std::string>& command, const CommandRedirection& redirection = {});

// Runs the command with its standard output and standard error left on our
// process's (or the output in the redirection file); nothing is copied or
// logged but the command line.
int runCommand(const std::vector<std::string>& command, const CommandRedirection& redirection = {});

// The command as one line for the log: arguments separated by blanks, an
// argument with characters a shell would treat specially put in double
// quotes (with '"', '\', '$' and '`' escaped by '\'), then " < input" and
// " > output" for redirections.
std::string commandLineForLog(const std::vector<std::string>& command, const CommandRedirection& redirection = {});
