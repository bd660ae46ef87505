// Every reader and writer of the photo and camera files when the disk is
// full or the file is a named pipe.

#include "camera/ExifReader.h"
#include "camera/GeotiffSize.h"
#include "camera/ImageFile.h"
#include "camera/Intrinsics.h"
#include "camera/Transform.h"

#include "core/testing/FileFailureChecks.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

// The fixture adds nothing to TempFolderTest; path() names the file each check uses.
class CameraFilesFailure : public TempFolderTest {};

TEST_F(CameraFilesFailure, WritersOnAFullDiskFailAndKeepTheOldFile) {
  cv::Mat noise(200, 300, CV_8UC3);
  cv::randu(noise, 0, 256);  // compresses badly: more bytes than any buffer holds
  // Each named writer gets the same target path, and the shared helper checks it against a full
  // disk.
  expectWritersFailOnAFullDisk(
      {
          {"writeImageFile", [&](const BPath& p) { return writeImageFile(p, noise); }},
          {"Intrinsics", [](const BPath& p) { return Intrinsics(4000, 3000).save(p); }},
      },
      path("target.png"));
}

TEST_F(CameraFilesFailure, ReadersRefuseNamedPipes) {
  // Each reader returns true only on success, so the helper can check that every one reports
  // failure on the pipe.
  expectReadersRefuseAPipe(
      {
          {"readImageFile", [](const BPath& p) { return !readImageFile(p, cv::IMREAD_COLOR).empty(); }},
          {"ExifReader", [](const BPath& p) { return ExifReader(p).isValid(); }},
          {"Intrinsics", [](const BPath& p) { return Intrinsics().load(p); }},
          {"loadTransform",
           [](const BPath& p) {
             // loadTransform and loadTransformMatrix read into a fresh Transform; only the
             // returned flag is checked.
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
             // The size outputs start at 0 and are not checked after the refusal.
             int width = 0, height = 0, bands = 0;
             return loadGeotiff(p, width, height, bands);
           }},
      },
      path("pipe"));
}

}  // namespace
