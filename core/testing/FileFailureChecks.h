#pragma once
// Test helper: the checks every file reader and writer of the program must
// pass on hostile ground, run over a table of them.
//
//   const FileUse writers[] = {{"savePos", [](const BPath& p) { return track().savePos(p); }}};
//   expectWritersFailOnAFullDisk(writers, path("target"));
//   expectReadersRefuseAPipe(readers, path("pipe"));

#include "core/BPath.h"
#include "core/LogPath.h"
#include "core/testing/FullDisk.h"
#include "core/testing/LogCapture.h"
#include "core/testing/MemoryLimit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

// One reader or writer: true when it read or wrote the file at the path.
struct FileUse {
  const char* name;
  std::function<bool(const BPath&)> run;
};

inline size_t folderEntryCount(const BPath& folder) {
  return size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

inline std::string fileContent(const BPath& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each writer, over an old file at `target` on a full disk, returns false,
// leaves the old file whole and no temporary file beside it; with room on
// the disk it then succeeds.
inline void expectWritersFailOnAFullDisk(const std::vector<FileUse>& writers, const BPath& target) {
  LogCapture quiet;  // the writers' ERROR lines
  for (const FileUse& writer : writers) {
    SCOPED_TRACE(writer.name);
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "old";
    const size_t entries = folderEntryCount(target.parent_path());
    {
      FullDisk full;
      ASSERT_TRUE(full.active());
      EXPECT_FALSE(writer.run(target));
    }
    EXPECT_EQ(fileContent(target), "old");
    EXPECT_EQ(folderEntryCount(target.parent_path()), entries);
    EXPECT_TRUE(writer.run(target));
    EXPECT_NE(fileContent(target), "old");
  }
}

// Each reader refuses a named pipe at once (opening one without a writer
// would wait for ever, and its size is unknown), with the ERROR line.
inline void expectReadersRefuseAPipe(const std::vector<FileUse>& readers, const BPath& pipe) {
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const QString refusal =
      "ERROR - Can not read " + QString::fromStdString(quotedPathForLog(pipe)) + ": not a regular file";
  for (const FileUse& reader : readers) {
    SCOPED_TRACE(reader.name);
    LogCapture log;
    EXPECT_FALSE(reader.run(pipe));
    EXPECT_TRUE(log.contains(refusal));
  }
}

// The reader, on a file that asks for more memory than is left (the address
// space capped 64 MB above its present size, in a child process), returns
// false with "Not enough memory to read <file>". Not in sanitizer builds.
inline void expectReaderRunsOutOfMemory(const FileUse& reader, const BPath& file) {
  SCOPED_TRACE(reader.name);
  EXPECT_EXIT(
      {
        LogCapture log;
        if (!capAddressSpace(size_t(64) << 20)) std::_Exit(2);
        const bool read = reader.run(file);
        const QString message = "ERROR - Not enough memory to read " + QString::fromStdString(quotedPathForLog(file));
        std::_Exit(!read && log.contains(message) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
