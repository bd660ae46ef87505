#include "core/FileUtils.h"

#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"
#include "core/Configuration.h"
#include "core/CsvFile.h"
#include "core/ReplacingFile.h"
#include "core/testing/FileFailureChecks.h"
#include "core/testing/LogCapture.h"
#include "core/testing/OrdinaryUser.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <unistd.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

QString quoted(const fs::path& path) { return "\"" + QString::fromStdString(path.string()) + "\""; }

// The readers of this library, each true when it read the file.
std::vector<FileUse> coreReaders() {
  return {
      {"readFileBytes", [](const fs::path& p) { ByteBuffer bytes; return readFileBytes(p.string(), bytes); }},
      {"readFileToBuffer", [](const fs::path& p) { return readFileToBuffer(p.string()) != nullptr; }},
      {"readLines", [](const fs::path& p) { std::vector<std::string> lines; return readLines(p, lines, false); }},
      {"CsvFile", [](const fs::path& p) { return CsvFile().read(p, false, ','); }},
      {"BufferedFileReader", [](const fs::path& p) { return BufferedFileReader(p).isOpen(); }},
      {"copyFile", [](const fs::path& p) { return copyFile(p, p.parent_path() / "copy.bin"); }},
  };
}

class FileUtilsTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const { return fs::path(dir_.path().toStdString()) / name; }
  void writeText(const fs::path& path, const std::string& text) const {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  std::string readText(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Names in the folder other than the ones a test expects: left-over
  // temporary files show up here.
  std::size_t entryCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_.path().toStdString()), {}));
  }
  QTemporaryDir dir_;
};

TEST_F(FileUtilsTest, BytesRoundTrip) {
  const std::vector<ByteBuffer> contents = {{}, {0}, {1, 2, 0, 255, '\r', '\n'}, ByteBuffer(300000, 7)};
  for (const ByteBuffer& bytes : contents) {
    SCOPED_TRACE(bytes.size());
    const std::string name = file("data.bin").string();
    ASSERT_TRUE(writeFileBytes(name, bytes));
    ByteBuffer back = {9, 9};
    ASSERT_TRUE(readFileBytes(name, back));
    EXPECT_EQ(back, bytes);
    std::size_t length = 99;
    const std::unique_ptr<char[]> buffer = readFileToBuffer(name, &length);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(length, bytes.size());
    EXPECT_EQ(buffer[length], 0);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const std::uint8_t*>(buffer.get())));
    EXPECT_EQ(entryCount(), 1u);
  }
}

TEST_F(FileUtilsTest, ReadsOfMissingFilesAndFoldersFail) {
  ByteBuffer bytes = {1, 2, 3};
  for (const fs::path& path : {file("missing.bin"), fs::path(dir_.path().toStdString())}) {
    SCOPED_TRACE(path.string());
    EXPECT_FALSE(readFileBytes(path.string(), bytes));
    EXPECT_EQ(bytes, (ByteBuffer{1, 2, 3}));
    EXPECT_EQ(readFileToBuffer(path.string()), nullptr);
  }
}

TEST_F(FileUtilsTest, FailedWriteKeepsTheOldFile) {
  const fs::path target = file("keep.txt");
  writeText(target, "old");
  // A folder in the way of the final name: the write cannot complete.
  const fs::path folder = file("folder");
  fs::create_directory(folder);
  EXPECT_FALSE(writeFileBytes(folder.string(), ByteBuffer{1, 2}));
  EXPECT_FALSE(writeFileBytes(file("no/such/folder.bin").string(), ByteBuffer{1}));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(readText(target), "old");
  EXPECT_EQ(entryCount(), 2u);
}

TEST_F(FileUtilsTest, CopyFile) {
  const fs::path source = file("source.bin");
  std::string big(262144 * 2 + 17, 'x');
  big[5] = '\0';
  for (const std::string& content : {std::string(), std::string("abc"), std::string(262144, 'y'), big}) {
    SCOPED_TRACE(content.size());
    writeText(source, content);
    ASSERT_TRUE(copyFile(source, file("copy.bin")));
    EXPECT_EQ(readText(file("copy.bin")), content);
  }
  EXPECT_EQ(entryCount(), 2u);
}

TEST_F(FileUtilsTest, FailedCopyLeavesNoPartialTarget) {
  const fs::path target = file("copy.bin");
  EXPECT_FALSE(copyFile(file("missing.bin"), target));
  EXPECT_FALSE(fs::exists(target));
  // Reading a folder fails after the target was opened: no partial file stays.
  writeText(target, "previous");
  EXPECT_FALSE(copyFile(fs::path(dir_.path().toStdString()), target));
  EXPECT_EQ(readText(target), "previous");
  EXPECT_EQ(entryCount(), 1u);
}

TEST_F(FileUtilsTest, ReadLines) {
  struct Case {
    const char* name;
    std::string text;
    bool skipEmpty;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"lf", "a\nb\n", false, {"a", "b"}},
      {"crlf", "a\r\nb\r\n", false, {"a", "b"}},
      {"cr", "a\rb", false, {"a", "b"}},
      {"lfcr", "a\n\rb\n\r", false, {"a", "b"}},
      {"empty lines kept", "a\n\nb\n", false, {"a", "", "b"}},
      {"empty lines skipped", "a\n\n\r\n \nb", true, {"a", " ", "b"}},
      {"empty file", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(file("lines.txt"), c.text);
    std::vector<std::string> lines = {"first"};
    ASSERT_TRUE(readLines(file("lines.txt"), lines, c.skipEmpty));
    std::vector<std::string> expected = {"first"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(lines, expected);
  }
  std::vector<std::string> lines;
  EXPECT_FALSE(readLines(file("missing.txt"), lines, false));
}

TEST_F(FileUtilsTest, CreateEmptyFileTruncates) {
  const fs::path marker = file("done");
  writeText(marker, "content");
  EXPECT_TRUE(createEmptyFile(marker));
  EXPECT_EQ(fs::file_size(marker), 0u);
  EXPECT_FALSE(createEmptyFile(file("no/such/folder/done")));
}

TEST_F(FileUtilsTest, EnsureDirectoryExists) {
  EXPECT_TRUE(ensureDirectoryExists(file("a/b/c")));
  EXPECT_TRUE(fs::is_directory(file("a/b/c")));
  EXPECT_TRUE(ensureDirectoryExists(file("a/b")));
  writeText(file("plain"), "x");
  EXPECT_TRUE(ensureDirectoryExists(file("plain")));  // something exists: nothing created
  EXPECT_TRUE(fs::is_regular_file(file("plain")));
  EXPECT_FALSE(ensureDirectoryExists(file("plain/below")));  // a file stands in the way
}

TEST_F(FileUtilsTest, ReadersRefuseFilesThatAreNotRegular) {
  // A named pipe without a writer would block an ordinary open for ever; a
  // device such as /dev/zero never ends; a folder holds no bytes.
  const fs::path pipe = file("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const fs::path folder = file("folder");
  fs::create_directory(folder);
  LogCapture log;
  for (const fs::path& path : {pipe, fs::path("/dev/zero"), folder}) {
    for (const FileUse& reader : coreReaders()) {
      SCOPED_TRACE(path.string() + " / " + reader.name);
      EXPECT_FALSE(reader.run(path));
      // A folder fails as a file that cannot be opened: nothing to report.
      EXPECT_EQ(log.contains("ERROR - Can not read " + quoted(path) + ": not a regular file"), path != folder);
      log.clear();
    }
  }
  EXPECT_FALSE(fs::exists(file("copy.bin")));
  EXPECT_TRUE(refuseNonRegularFile(folder));
  EXPECT_FALSE(refuseNonRegularFile(file("missing")));  // the reader's own open reports it
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_TRUE(refuseNonRegularFile(pipe));
}

TEST_F(FileUtilsTest, ReadersThatRunOutOfMemoryFail) {
  if (sanitizerBuild()) GTEST_SKIP() << "sanitizer runtimes cannot run with a capped address space";
  // 512 MB of zero bytes without a line end (a sparse file): one line as long
  // as the file, more than the memory left.
  const fs::path big = file("big.txt");
  writeText(big, "");
  fs::resize_file(big, size_t(512) << 20);
  for (const FileUse& reader : coreReaders()) {
    const std::string name = reader.name;
    if (name != "BufferedFileReader" && name != "copyFile") expectReaderRunsOutOfMemory(reader, big);
  }
}

TEST_F(FileUtilsTest, WritersOnAFullDiskFailAndKeepTheOldFile) {
  const std::string small(100, 's');
  const std::string large(3 << 20, 'l');  // more than every buffer on the way
  writeText(file("source.bin"), large);
  expectWritersFailOnAFullDisk(
      {
          {"writeFileBytes small",
           [&](const fs::path& p) { return writeFileBytes(p.string(), ByteBuffer(small.begin(), small.end())); }},
          {"writeFileBytes large",
           [&](const fs::path& p) { return writeFileBytes(p.string(), ByteBuffer(large.begin(), large.end())); }},
          {"copyFile", [&](const fs::path& p) { return copyFile(file("source.bin"), p); }},
          {"BufferedFileWriter small",
           [&](const fs::path& p) {
             BufferedFileWriter writer(p);
             writer << small;
             return writer.close();
           }},
          {"BufferedFileWriter large",
           [&](const fs::path& p) {
             BufferedFileWriter writer(p, std::ios_base::binary);
             writer.write(large.data(), large.size());
             return writer.close();
           }},
          {"Configuration", [](const fs::path& p) { return Configuration().saveYaml(p); }},
      },
      file("target.bin"));
}

// A file written again keeps its permissions, except that its owner can read
// and write it: a record left unreadable (mode 000) would otherwise be
// unreadable again after every writing, and its product made anew at every
// run. A new file gets what the process's umask leaves of 0666. Every
// writer that replaces a file alike.
TEST_F(FileUtilsTest, AFileWrittenAgainIsReadableAndWritableByItsOwner) {
  writeText(file("source.bin"), "copied");
  const std::vector<FileUse> writers = {
      {"writeFileBytes", [](const fs::path& p) { return writeFileBytes(p.string(), ByteBuffer{'n', 'e', 'w'}); }},
      {"copyFile", [this](const fs::path& p) { return copyFile(file("source.bin"), p); }},
      {"BufferedFileWriter",
       [](const fs::path& p) {
         BufferedFileWriter writer(p);
         writer << std::string("new");
         return writer.close();
       }},
      {"Configuration", [](const fs::path& p) { return Configuration().saveYaml(p); }},
  };
  struct Case {
    mode_t before;
    mode_t after;
  };
  const Case cases[] = {
      {0000, 0600}, {0200, 0600}, {0400, 0600}, {0444, 0644}, {0070, 0670}, {0640, 0640}, {0755, 0755},
  };
  const mode_t umaskNow = ::umask(0022);
  ::umask(umaskNow);
  const auto modeOf = [](const fs::path& p) {
    struct stat status {};
    return ::stat(p.c_str(), &status) == 0 ? mode_t(status.st_mode & 07777) : mode_t(07777);
  };
  for (const FileUse& writer : writers) {
    const fs::path target = file("target.bin");
    {
      SCOPED_TRACE(std::string(writer.name) + ", a new file");
      fs::remove(target);
      ASSERT_TRUE(writer.run(target));
      EXPECT_EQ(modeOf(target), mode_t(0666 & ~umaskNow));
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(writer.name) + ", mode " + std::to_string(c.before));
      writeText(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), c.before), 0);
      ASSERT_TRUE(writer.run(target));
      EXPECT_EQ(modeOf(target), c.after);
      EXPECT_NE(readText(target), "old");
      EXPECT_EQ(entryCount(), 2u);
    }
  }

  // As an ordinary user (not root, whom permissions do not stop): a file of
  // mode 000 cannot be read, and once written again it can.
  const fs::path unreadable = file("unreadable.bin");
  writeText(unreadable, "old");
  ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
  OrdinaryUser user(dir_.path().toStdString());
  if (!user.active()) GTEST_SKIP() << "root could not become an unprivileged user to meet file permissions";
  ByteBuffer bytes;
  EXPECT_FALSE(readFileBytes(unreadable.string(), bytes));
  for (const FileUse& writer : writers) {
    SCOPED_TRACE(writer.name);
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    ASSERT_TRUE(writer.run(unreadable));
    EXPECT_TRUE(readFileBytes(unreadable.string(), bytes));
    EXPECT_FALSE(bytes.empty());
  }
}

}  // namespace

// What killed writers left under their temporary names goes, in the folder
// or for one target; a temporary of a process that still runs (a writer at
// work) and every other file stay.
TEST_F(FileUtilsTest, StaleTemporaryFilesAreRemoved) {
  const std::string dead = "2147483000";  // no such process
  const std::string live = std::to_string(getpid());
  const std::vector<std::string> names = {
      "Mesh.ply.tmp" + dead + "_0", "Mesh.ply.tmp" + dead + "_3.tif", "Other.ply.tmp" + dead + "_1",
      "Mesh.ply.tmp" + live + "_2", "Mesh.ply", "Mesh.tmp.ply", "notes.tmp7"};
  const auto make = [&] {
    for (const std::string& name : names) writeText(file(name), "x");
  };
  const auto left = [&] {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_.path().toStdString()))
      found.insert(entry.path().filename().string());
    return found;
  };

  make();
  fs::create_directories(file("sub"));
  writeText(file("sub") / ("a.tmp" + dead + "_0"), "x");
  {
    LogCapture log;
    EXPECT_EQ(removeStaleTemporaryFilesOf(file("Mesh.ply")), 2);
    EXPECT_TRUE(log.contains("INFO - Removing " + quoted(file("Mesh.ply.tmp" + dead + "_0")) +
                             ": left by an interrupted writer"));
  }
  EXPECT_EQ(left(), (std::set<std::string>{"Other.ply.tmp" + dead + "_1", "Mesh.ply.tmp" + live + "_2", "Mesh.ply",
                                           "Mesh.tmp.ply", "notes.tmp7", "sub"}));
  make();
  EXPECT_EQ(removeStaleTemporaryFiles(file("")), 3);
  EXPECT_EQ(left(), (std::set<std::string>{"Mesh.ply.tmp" + live + "_2", "Mesh.ply", "Mesh.tmp.ply", "notes.tmp7", "sub"}));
  EXPECT_TRUE(fs::exists(file("sub") / ("a.tmp" + dead + "_0")));  // sub-folders are not entered
  EXPECT_EQ(removeStaleTemporaryFiles(file("missing")), 0);
}
