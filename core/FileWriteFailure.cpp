/*
 * Keeps, per thread, a count of live watches and the first failed write noted while any watch
 * lives. The outermost watch clears the record when it starts and when it ends, the note functions
 * fill it once, and the reporting functions turn it into a box or log text.
 */
#include "core/FileWriteFailure.h"

#include "core/LogPath.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"

#include <cerrno>
#include <cstring>

namespace {

struct WatchedWrites {
  int watches = 0;
  std::optional<FileWriteFailure> first;
};

thread_local WatchedWrites watchedWrites;

}  // namespace

// Both leave errno as it was: the writers report through it as well.
void noteFileWriteFailure(const std::string& file, int error) {
  // Without a watch, or once a failure is kept, nothing is noted and strerror is not called.
  if (watchedWrites.watches == 0 || watchedWrites.first) return;
  const int callersError = errno;
  noteFileWriteFailure(file, error != 0 ? std::string(std::strerror(error)) : std::string());
  errno = callersError;
}

void noteFileWriteFailure(const std::string& file, const std::string& reason) {
  if (watchedWrites.watches == 0 || watchedWrites.first) return;
  const int callersError = errno;
  watchedWrites.first = FileWriteFailure{QString::fromStdString(file), reason};
  errno = callersError;
}

FileWriteFailureWatch::FileWriteFailureWatch() {
  // Only the outermost watch clears the record, so an inner watch also sees failures noted before
  // it began.
  if (watchedWrites.watches++ == 0) watchedWrites.first.reset();
}

FileWriteFailureWatch::~FileWriteFailureWatch() {
  // Cleared when the last watch ends, so the next outermost watch starts empty.
  if (--watchedWrites.watches == 0) watchedWrites.first.reset();
}

std::optional<FileWriteFailure> FileWriteFailureWatch::failure() const { return watchedWrites.first; }

void tellFileWriteFailure(const QString& title, const FileWriteFailureWatch& watch) {
  if (const std::optional<FileWriteFailure> failure = watch.failure())
    showWriteFailedBox(title, failure->file, failure->reason);
}

std::string writeFailureReason(const FileWriteFailureWatch& watch, const BPath& file) {
  const std::optional<FileWriteFailure> failure = watch.failure();
  if (!failure || failure->reason.empty()) return std::string();
  // Same file or no file named: only the reason, as in ": No space left on device".
  if (failure->file.isEmpty() || qStringToPath(failure->file) == file) return ": " + failure->reason;
  return ": can't write " + quotedPathForLog(qStringToPath(failure->file)) + ": " + failure->reason;
}

std::string describeWriteFailure(const FileWriteFailureWatch& watch, const BPath& file) {
  const std::optional<FileWriteFailure> failure = watch.failure();
  // Falls back to the caller's file when the watch saw no failure or no file name.
  const BPath failed = failure && !failure->file.isEmpty() ? qStringToPath(failure->file) : file;
  std::string text = "Can't write " + quotedPathForLog(failed);
  if (failure && !failure->reason.empty()) text += ": " + failure->reason;
  return text;
}
