#pragma once
// Why a file could not be written, for the command that started the write:
// the file layer every writer goes through (ReplacingFile,
// reserveTemporaryName, BufferedFileWriter, the GeoTIFF writer) notes the
// file and the system's reason where the failure happens, and a command that
// watches tells the user, after the writer's own log lines:
//
//   const FileWriteFailureWatch watch;
//   if (!layer.saveAs(file, format)) tellFileWriteFailure("Error saving layer", watch);
//
// A save that fails without a failed write (a dialog cancelled, a format
// refused) notes nothing. Per thread: a write on another thread is not seen.

#include "core/BPath.h"

#include <QString>

#include <optional>
#include <string>

struct FileWriteFailure {
  QString file;        // the file that was to be written (not its temporary name)
  std::string reason;  // the system's text ("No space left on device"); empty when unknown
};

// Notes a failed write of `file` on this thread; `error` is an errno value
// (0: reason unknown). Only the first failure while a watch lives is kept;
// without a watch nothing is kept.
void noteFileWriteFailure(const std::string& file, int error);
// The same with the reason as text (a library's own message).
void noteFileWriteFailure(const std::string& file, const std::string& reason);

class FileWriteFailureWatch {
 public:
  // Starts watching this thread's writes; a watch inside another shares the
  // outer one's record.
  FileWriteFailureWatch();
  ~FileWriteFailureWatch();
  FileWriteFailureWatch(const FileWriteFailureWatch&) = delete;
  FileWriteFailureWatch& operator=(const FileWriteFailureWatch&) = delete;

  // The first write that failed on this thread since the outermost watch
  // began; nothing when every write succeeded.
  std::optional<FileWriteFailure> failure() const;
};

// For a log line of a processing step that could not write `file`:
// "Can't write \"<file>\": <reason>" with the file and the system's reason
// as the watch saw them (the file that failed may be another of the same
// product); `file` and no reason when the watch saw no failure.
std::string describeWriteFailure(const FileWriteFailureWatch& watch, const BPath& file);

// The end of a log line that already names `file` and lacks the reason:
// ": <reason>" as the watch saw it, or ": can't write \"<other>\": <reason>"
// when the write that failed was of another file of the same product;
// empty when the watch saw no failure, or one without a reason.
//   LOG_ERROR("Can not write " << quotedPathForLog(path) << writeFailureReason(watch, path));
std::string writeFailureReason(const FileWriteFailureWatch& watch, const BPath& file);

// The failure the watch saw, in the warning box `title` with "Can't write
// <file>: <reason>." (showWriteFailedBox, core/PromptService.h); nothing
// when it saw none.
void tellFileWriteFailure(const QString& title, const FileWriteFailureWatch& watch);
