// Reading bad PLY files never asks for a block near the size a count
// claims: every count is checked against the bytes left before anything is
// sized. A file of millions of lists takes a few times its size.

#include "AllocationRecorder.h"
#include "PlyBadFiles.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/PlyFiles.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

constexpr size_t largestAllowedRequest = size_t(16) << 20;

class PlyLoadAllocation : public TempFolderTest {};

TEST_F(PlyLoadAllocation, BadFilesNeverRequestMoreThan16MB) {
  LogCapture quiet;
  std::vector<BadPlyFile> files = badPlyFiles();
  files.push_back({"no properties, 2^40 items", "ply\nformat ascii 1.0\nelement vertex 1099511627776\nend_header\n", ""});
  for (const BadPlyFile& file : files) {
    SCOPED_TRACE(file.name);
    const BPath plyPath = write("bad.ply", file.text);
    startRecordingAllocations();
    const osg::ref_ptr<osg::Geode> geode = readPlyGeode(plyPath, false, nullptr, true, nullptr);
    const size_t largest = stopRecordingAllocations();
    EXPECT_EQ(geode == nullptr, !file.error.empty());
    EXPECT_LE(largest, largestAllowedRequest);
  }
}

// 4 vertices and 50 million empty face lists: 50 MB of file. The lists
// are kept in one array with an end per face, so reading takes a few times
// the file's size (one vector per face took 1.2 GB).
TEST_F(PlyLoadAllocation, FiftyMillionEmptyFaceListsStayWithinAFewTimesTheFileSize) {
  constexpr size_t faces = 50'000'000;
  const std::string header =
      "ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
      "property float z\nelement face " + std::to_string(faces) +
      "\nproperty list uchar int vertex_indices\nend_header\n";
  const BPath plyPath = path("faces.ply");
  {
    std::ofstream out(plyPath, std::ios::binary);
    out << header << std::string(4 * 3 * sizeof(float), '\0');
    const std::string zeros(size_t(1) << 20, '\0');  // a count of 0 per face
    for (size_t written = 0; written < faces; written += zeros.size())
      out.write(zeros.data(), std::streamsize(std::min(zeros.size(), faces - written)));
    ASSERT_TRUE(out.good());
  }
  const size_t fileSize = size_t(std::filesystem::file_size(plyPath));
  ASSERT_GE(fileSize, faces);

  LogCapture log;
  startRecordingAllocations();
  osg::ref_ptr<osg::Geode> geode = readPlyGeode(plyPath, false, nullptr, true, nullptr);
  stopRecordingAllocations();
  const size_t peak = peakRecordedBytes();
  ASSERT_NE(geode, nullptr);
  EXPECT_EQ(geode->getDrawable(0)->asGeometry()->getVertexArray()->getNumElements(), 4u);
  EXPECT_TRUE(log.containsPart("WARN - Dropped 50000000 faces of "));
  std::cout << "Peak memory " << peak / 1e6 << " MB for a file of " << fileSize / 1e6 << " MB" << std::endl;
  EXPECT_LT(peak, 5 * fileSize);
}

}  // namespace
