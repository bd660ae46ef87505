// The matcher on a part folder as the dense step lays it out: a part of three
// images of a longer list, in a folder whose name holds blanks and quotes.

#include "MmvsRun.h"
#include "PatchFileReading.h"
#include "SyntheticPart.h"

#include "core/testing/TempFolderTest.h"
#include "pointcloud/PlyFiles.h"

#include <gtest/gtest.h>
#include <osg/Geode>
#include <osg/Geometry>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <set>
#include <sstream>

namespace {

class MmvsPartFolder : public TempFolderTest {
 protected:
  static SyntheticPartOptions smallPart() {
    SyntheticPartOptions options = smallPartOptions(1000, 1);
    options.extraCameras = 2;  // list lines 1 and 3: photos 0, 4 and 7 overlap
    options.timages = {0, 4, 7};
    return options;
  }
  int run(const SyntheticPart& part, const std::string& workers, std::string* errors = nullptr) {
    std::ostringstream messages, errorText;
    const int status = runMmvs({"-pa", "-u", workers, "-o", part.partFolder, "-f", part.optionsName, "-i",
                                part.imageList, "-c", part.cameraFile, "-s", part.partFolder},
                               messages, errorText);
    if (errors) *errors = errorText.str();
    return status;
  }
};

TEST_F(MmvsPartFolder, ThreeImagesOfALongerListGiveTheSameFilesWithOneOrFourWorkers) {
  const SyntheticPart part = makeSyntheticPart(path("a 'dense' \"project\"").string(), smallPart());
  std::string errors;
  ASSERT_EQ(run(part, "1", &errors), 0) << errors;
  const std::string ply = part.partFolder + "/options-1.ply", patch = part.partFolder + "/options-1.patch";
  const std::string plyOne = readFileText(ply), patchOne = readFileText(patch);
  ASSERT_EQ(run(part, "4", &errors), 0) << errors;
  EXPECT_TRUE(plyOne == readFileText(ply));
  EXPECT_TRUE(patchOne == readFileText(patch));
  // No temporary file is left beside the results.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(part.partFolder)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 4u);  // cameras.out, options-1.txt, options-1.ply, options-1.patch

  std::vector<PatchRecord> records;
  std::vector<PlyVertex> vertices;
  std::string error;
  ASSERT_TRUE(readPatchRecords(patch, records, error)) << error;
  ASSERT_TRUE(readPlyVertices(ply, vertices, error)) << error;
  ASSERT_GT(records.size(), 500u);
  ASSERT_EQ(records.size(), vertices.size());
  const std::set<int> part3 = {0, 4, 7};
  for (size_t i = 0; i < records.size(); ++i) {
    const PatchRecord& record = records[i];
    EXPECT_EQ(vertices[i].position, record.position.cast<float>()) << i;
    EXPECT_LT((vertices[i].normal.cast<double>() - record.normal).norm(), 1e-7) << i;
    EXPECT_NEAR(record.normal.norm(), 1, 1e-6);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(int(vertices[i].colour[size_t(c)]), record.colour[size_t(c)]);
    ASSERT_GE(record.visible.size(), 2u);
    for (int image : record.visible) EXPECT_TRUE(part3.count(image)) << image;
    for (int image : record.bad) EXPECT_TRUE(part3.count(image)) << image;
    EXPECT_GE(record.scores[0], 0.7);
    EXPECT_GT(record.scores[1], 0);
    EXPECT_LE(record.scores[1], 1);
    EXPECT_GE(record.scores[2], 8);
    // The points lie in the part's frame, near the terrain.
    const Eigen::Vector3d world = record.position + part.offset;
    EXPECT_NEAR(world.z(), part.terrain.height(world.x(), world.y()), 0.5);
  }

  // The layers' PLY reader, called as the dense step calls it (no world
  // offset set, the part offset as extra offset). The tool writes float
  // coordinates, which that reader keeps as stored: the extra offset only
  // shifts double coordinates, so the points stay in the part's frame, as
  // the patch file holds them.
  const Eigen::Vector3d partOffset = part.offset;
  ASSERT_GT(partOffset.norm(), 1.0);  // a real shift, or ignoring it would go unseen
  const osg::ref_ptr<osg::Geode> geode = readPlyGeode(BPath(ply), false, nullptr, true, &partOffset);
  ASSERT_NE(geode, nullptr);
  ASSERT_EQ(geode->getNumDrawables(), 1u);
  const osg::Geometry* geometry = geode->getDrawable(0)->asGeometry();
  ASSERT_NE(geometry, nullptr);
  const auto* points = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
  const auto* normals = dynamic_cast<const osg::Vec3Array*>(geometry->getNormalArray());
  const auto* colours = dynamic_cast<const osg::Vec4ubArray*>(geometry->getColorArray());
  ASSERT_NE(points, nullptr);
  ASSERT_NE(normals, nullptr);
  ASSERT_NE(colours, nullptr);
  ASSERT_EQ(points->size(), records.size());
  ASSERT_EQ(normals->size(), records.size());
  ASSERT_EQ(colours->size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const PatchRecord& record = records[i];
    const Eigen::Vector3f position = record.position.cast<float>();
    EXPECT_EQ((*points)[i], osg::Vec3(position.x(), position.y(), position.z())) << i;
    const osg::Vec3 normal = (*normals)[i];
    EXPECT_LT((Eigen::Vector3d(normal.x(), normal.y(), normal.z()) - record.normal).norm(), 1e-6) << i;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(int((*colours)[i][unsigned(c)]), record.colour[size_t(c)]) << i;
    EXPECT_EQ(int((*colours)[i][3]), 255) << i;
  }
}

TEST_F(MmvsPartFolder, NoPointGivesEmptyValidFilesAndAWarning) {
  SyntheticPartOptions options = smallPart();
  options.timages = {0, 1};  // line 1 is far away: nothing overlaps
  const SyntheticPart part = makeSyntheticPart(path("far").string(), options);
  std::ostringstream messages, errors;
  ASSERT_EQ(runMmvs(mmvsArguments(part, {"-pa"}), messages, errors), 0) << errors.str();
  EXPECT_NE(messages.str().find("WARN - No point"), std::string::npos);
  std::vector<PatchRecord> records;
  std::vector<PlyVertex> vertices;
  std::string error;
  ASSERT_TRUE(readPatchRecords(part.partFolder + "/options-1.patch", records, error)) << error;
  ASSERT_TRUE(readPlyVertices(part.partFolder + "/options-1.ply", vertices, error)) << error;
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(vertices.empty());
  EXPECT_EQ(readFileText(part.partFolder + "/options-1.patch"), "PATCHES\r\n0\r\n");
}

TEST_F(MmvsPartFolder, ARunKilledMidwayLeavesNoResultName) {
  SyntheticPartOptions options = smallPartOptions(1000, 1);
  const SyntheticPart part = makeSyntheticPart(path("killed").string(), options);
  for (int delayMs : {100, 400, 800}) {
    const pid_t child = fork();
    if (child == 0) {
      std::ostringstream messages, errors;
      std::_Exit(runMmvs(mmvsArguments(part, {"-pa", "-u", "2"}), messages, errors));
    }
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFSIGNALED(status)) continue;  // finished before the kill: nothing to check
    EXPECT_FALSE(std::filesystem::exists(part.partFolder + "/options-1.ply")) << delayMs;
    EXPECT_FALSE(std::filesystem::exists(part.partFolder + "/options-1.patch")) << delayMs;
  }
}

TEST_F(MmvsPartFolder, HelpPrintsTheUsageAndWritesNothing) {
  std::ostringstream messages, errors;
  EXPECT_EQ(runMmvs({"--help"}, messages, errors), 0);
  EXPECT_NE(messages.str().find("Usage: mmvs"), std::string::npos);
  EXPECT_TRUE(errors.str().empty());
}

}  // namespace
