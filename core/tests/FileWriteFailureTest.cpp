// What a watch over a command's writes learns of a failed write: the file
// and the system's reason where the write failed, first failure first, and
// nothing for writes that succeeded or that nobody watched.
#include "core/FileWriteFailure.h"

#include "core/BufferedFileWriter.h"
#include "core/FileUtils.h"
#include "core/ReplacingFile.h"
#include "core/testing/FullDisk.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace {

class FileWriteFailures : public TempFolderTest {
 protected:
  LogCapture log;  // the writers' ERROR lines
};

// A file written through BufferedFileWriter, `bytes` long.
bool writeBytes(const BPath& file, size_t bytes) {
  BufferedFileWriter out(file, std::ios_base::out | std::ios_base::binary, 4096);
  const std::string block(bytes, 'x');
  out.write(block.data(), block.size());
  return out.close();
}

}  // namespace

TEST_F(FileWriteFailures, TheWatchGetsTheFileAndTheReasonOfTheFirstFailure) {
  struct Case {
    const char* name;
    std::function<bool(const BPath&)> write;
    std::string file;    // the path's name under the test folder
    int error;           // the reason the watch reports, in the system's words
  };
  const Case cases[] = {
      {"a missing folder (ReplacingFile)", [](const BPath& f) { return ReplacingFile().open(f.string()); },
       "missing/a.ply", ENOENT},
      {"a missing folder (reserved name)", [](const BPath& f) { return !reserveTemporaryName(f.string()).empty(); },
       "missing/b.tif", ENOENT},
      {"a full disk while the buffer is written out",
       [](const BPath& f) {
         FullDisk full;
         return full.active() && writeBytes(f, 100000);
       },
       "big.ply", EFBIG},
      {"a full disk at the last bytes",
       [](const BPath& f) {
         FullDisk full;
         return full.active() && writeBytes(f, 10);
       },
       "small.ply", EFBIG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileWriteFailureWatch watch;
    EXPECT_FALSE(watch.failure());
    EXPECT_FALSE(c.write(path(c.file)));
    ASSERT_TRUE(watch.failure());
    EXPECT_EQ(watch.failure()->file.toStdString(), path(c.file).string());
    EXPECT_EQ(watch.failure()->reason, std::strerror(c.error));
    // A later failure does not replace the first.
    EXPECT_FALSE(ReplacingFile().open(path("other/c.txt").string()));
    EXPECT_EQ(watch.failure()->file.toStdString(), path(c.file).string());
  }
}

TEST_F(FileWriteFailures, SuccessesAndUnwatchedFailuresLeaveNothing) {
  EXPECT_FALSE(ReplacingFile().open(path("missing/a").string()));  // nobody watches
  const FileWriteFailureWatch watch;
  EXPECT_FALSE(watch.failure());
  EXPECT_TRUE(writeBytes(path("written.ply"), 100000));
  EXPECT_FALSE(watch.failure());
  {
    // A watch inside another shares its record, and its end keeps it.
    const FileWriteFailureWatch inner;
    errno = 0;
    EXPECT_FALSE(ReplacingFile().open(path("missing/b").string()));
    EXPECT_EQ(errno, ENOENT);  // the writers' errno stays theirs
    EXPECT_TRUE(inner.failure());
  }
  ASSERT_TRUE(watch.failure());
  EXPECT_EQ(watch.failure()->file.toStdString(), path("missing/b").string());
}

TEST_F(FileWriteFailures, TheFailureIsToldInTheBoxOfFailedSaves) {
  ScriptedPromptService prompts;
  {
    const FileWriteFailureWatch watch;
    tellFileWriteFailure("Error saving layer", watch);  // no failure: no box
    EXPECT_TRUE(prompts.questions.empty());
    EXPECT_FALSE(ReplacingFile().open(path("missing/a.las").string()));
    prompts.answerQuestion(PromptButton::Ok);
    tellFileWriteFailure("Error saving layer", watch);
  }
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Error saving layer");
  EXPECT_EQ(prompts.questions[0].text.toStdString(),
            "Can't write " + path("missing/a.las").string() + ": " + std::strerror(ENOENT) + ".");
}

// A write through BufferedFileWriter that fails is told once, on one line
// with the file and the system's reason: whether it fails at the first of
// many buffers (every later one failed too) or only at the last bytes.
TEST_F(FileWriteFailures, AFailedBufferedWriteIsToldOnceWithItsReason) {
  const struct {
    const char* name;
    size_t bytes;
  } cases[] = {{"many buffers", 100000}, {"the last bytes", 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    const BPath file = path("scene.bin");
    {
      FullDisk full;
      ASSERT_TRUE(full.active());
      EXPECT_FALSE(writeBytes(file, c.bytes));
    }
    const QStringList errors = log.lines().filter("ERROR - ");
    ASSERT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
    EXPECT_TRUE(errors[0].contains(QString::fromStdString("\"" + file.string() + "\"")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QString::fromStdString(std::string("(") + std::strerror(EFBIG) + ")")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith("; the file was left unchanged")) << errors[0].toStdString();
  }
}

// The markers and folders of the steps go through the watch as the files do,
// and the end of a log line that names the file gives the reason; a writer
// without a log line of its own tells file and reason in one line.
TEST_F(FileWriteFailures, MarkersFoldersAndTextFilesTellTheReason) {
  write("plain", "a file where a folder belongs");
  struct Case {
    const char* name;
    std::function<bool(const BPath&)> write;
    std::string file;  // under the test folder
    int error;
  };
  const Case cases[] = {
      {"a marker in a missing folder", [](const BPath& f) { return createEmptyFile(f); }, "missing/Done.txt", ENOENT},
      {"a text file on a full disk",
       [](const BPath& f) {
         FullDisk full;
         return full.active() && writeTextFileLogged(f, "some text");
       },
       "offset.txt", EFBIG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    const BPath file = path(c.file);
    const FileWriteFailureWatch watch;
    EXPECT_FALSE(c.write(file));
    EXPECT_EQ(writeFailureReason(watch, file), std::string(": ") + std::strerror(c.error));
    // Named from a line about another file of the product, the failed one is named too.
    EXPECT_EQ(writeFailureReason(watch, path("product.tif")),
              ": can't write \"" + file.string() + "\": " + std::strerror(c.error));
  }
  EXPECT_EQ(log.lines().filter("ERROR - "),
            QStringList{QString::fromStdString("ERROR - Can not write \"" + path("offset.txt").string() +
                                               "\": " + std::strerror(EFBIG))});
  // A folder that cannot be made says why to its caller.
  std::string why;
  EXPECT_FALSE(ensureDirectoryExists(path("plain/sub"), why));
  EXPECT_EQ(why, std::strerror(ENOTDIR));
  // Without a failure there is nothing to add.
  const FileWriteFailureWatch watch;
  EXPECT_TRUE(createEmptyFile(path("Done.txt")));
  EXPECT_TRUE(writeTextFileLogged(path("offset.txt"), "1 2 3"));
  EXPECT_EQ(writeFailureReason(watch, path("Done.txt")), "");
}
