// Every reader and writer of the photo and camera files when the disk is
// full or the file is a named pipe.

#include "camera/ExifReader.h"
#include "camera/GeotiffSize.h"
#include "camera/ImageFile.h"
#include "camera/Intrinsics.h"
#include "camera/Transform.h"

#include "core/LogPath.h"
#include "core/testing/FullDisk.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;

struct FileUse {
  const char* name;
  std::function<bool(const BPath&)> run;  // true when the file was written or read
};

class CameraFilesFailure : public TempFolderTest {
 protected:
  size_t entryCount() const { return size_t(std::distance(fs::directory_iterator(path("")), {})); }
};

TEST_F(CameraFilesFailure, WritersOnAFullDiskFailAndKeepTheOldFile) {
  cv::Mat noise(200, 300, CV_8UC3);
  cv::randu(noise, 0, 256);  // compresses badly: more bytes than any buffer holds
  const FileUse writers[] = {
      {"writeImageFile", [&](const BPath& p) { return writeImageFile(p.string() + ".png", noise); }},
      {"Intrinsics", [](const BPath& p) { return Intrinsics(4000, 3000).save(p.string() + ".png"); }},
  };
  const BPath target = path("target.png");
  LogCapture quiet;
  for (const FileUse& writer : writers) {
    SCOPED_TRACE(writer.name);
    write("target.png", "old");
    {
      FullDisk full;
      ASSERT_TRUE(full.active());
      EXPECT_FALSE(writer.run(path("target")));
    }
    EXPECT_EQ(readFileText(target), "old");
    EXPECT_EQ(entryCount(), 1u);  // no temporary file left
    EXPECT_TRUE(writer.run(path("target")));
  }
}

TEST_F(CameraFilesFailure, ReadersRefuseNamedPipes) {
  // Opening a pipe without a writer would wait for ever.
  const BPath pipe = path("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const FileUse readers[] = {
      {"readImageFile", [](const BPath& p) { return !readImageFile(p, cv::IMREAD_COLOR).empty(); }},
      {"ExifReader", [](const BPath& p) { return ExifReader(p).isValid(); }},
      {"Intrinsics", [](const BPath& p) { return Intrinsics().load(p); }},
      {"loadTransform",
       [](const BPath& p) {
         Transform transform;
         return loadTransform(transform, p);
       }},
      {"loadTransformMatrix",
       [](const BPath& p) {
         Transform transform;
         return loadTransformMatrix(transform, p);
       }},
      {"loadGeotiff",
       [](const BPath& p) {
         int width = 0, height = 0, bands = 0;
         return loadGeotiff(p, width, height, bands);
       }},
  };
  const QString refusal =
      "ERROR - Can not read " + QString::fromStdString(quotedPathForLog(pipe)) + ": not a regular file";
  for (const FileUse& reader : readers) {
    SCOPED_TRACE(reader.name);
    LogCapture log;
    EXPECT_FALSE(reader.run(pipe));
    EXPECT_TRUE(log.contains(refusal));
  }
}

}  // namespace
