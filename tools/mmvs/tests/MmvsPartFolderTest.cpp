// The matcher on a part folder as the dense step lays it out: a part of three
// images of a longer list, in a folder whose name holds blanks and quotes;
// the results read back by our own strict readers and by the layers' PLY and
// patch readers.

#include "MmvsRun.h"
#include "PatchFileReading.h"
#include "SyntheticPart.h"

#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "layers/results/LayerMvsPoints.h"
#include "pointcloud/PatchFileReader.h"
#include "pointcloud/PlyFiles.h"

#include <gtest/gtest.h>
#include <osg/Geode>
#include <osg/Geometry>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <set>
#include <sstream>

namespace {

osg::Vec3 asOsg(const Eigen::Vector3d& v) { return osg::Vec3(float(v.x()), float(v.y()), float(v.z())); }

template <class Colour>
osg::Vec4ub opaque(const Colour& colour) {
  return osg::Vec4ub(static_cast<unsigned char>(colour[0]), static_cast<unsigned char>(colour[1]),
                     static_cast<unsigned char>(colour[2]), 255);
}

std::vector<unsigned int> imageNumbers(const std::vector<int>& numbers) {
  return std::vector<unsigned int>(numbers.begin(), numbers.end());
}

// The patch text with every record's colour line emptied.
std::string withoutColourLines(const std::string& text) {
  std::string result;
  size_t start = 0;
  for (size_t line = 0; start < text.size(); ++line) {
    const size_t end = text.find("\r\n", start);
    const bool colourLine = line >= 2 && (line - 2) % 9 == 8;
    if (!colourLine) result += text.substr(start, end - start);
    result += "\r\n";
    start = end + 2;
  }
  return result;
}

// The three per-point arrays exist and hold `count` entries each.
void expectPointArrays(const osg::Vec3Array* points, const osg::Vec3Array* normals, const osg::Vec4ubArray* colours,
                       size_t count) {
  ASSERT_NE(points, nullptr);
  ASSERT_NE(normals, nullptr);
  ASSERT_NE(colours, nullptr);
  ASSERT_EQ(points->size(), count);
  ASSERT_EQ(normals->size(), count);
  ASSERT_EQ(colours->size(), count);
}

// The dense layer holds the records in order: vertices at `place`, the
// normals, the true colours (the PLY's), the scores and the image numbers.
template <class Place>
void expectLayerHoldsRecords(const LayerMvsPoints& layer, const std::vector<PatchRecord>& records,
                             const std::vector<PlyVertex>& plyVertices, Place place) {
  const osg::Vec3Array* points = layer.getVertices();
  const osg::Vec3Array* normals = layer.getNormals();
  const osg::Vec4ubArray* colours = layer.getBackupColors();
  ASSERT_NO_FATAL_FAILURE(expectPointArrays(points, normals, colours, records.size()));
  ASSERT_EQ(layer.getCorrelation().size(), records.size());
  ASSERT_EQ(layer.getDScale().size(), records.size());
  ASSERT_EQ(layer.getAScale().size(), records.size());
  ASSERT_EQ(layer.getAvgScale().size(), records.size());
  ASSERT_EQ(layer.getViews().size(), records.size());
  ASSERT_EQ(layer.getBadViews().size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const PatchRecord& record = records[i];
    EXPECT_EQ((*points)[i], place(record)) << i;
    EXPECT_EQ((*normals)[i], asOsg(record.normal)) << i;
    EXPECT_EQ((*colours)[i], opaque(plyVertices[i].colour)) << i;
    EXPECT_EQ(layer.getCorrelation()[i], float(record.scores[0])) << i;
    EXPECT_EQ(layer.getDScale()[i], float(record.scores[1])) << i;
    EXPECT_EQ(layer.getAScale()[i], float(record.scores[2])) << i;
    EXPECT_EQ(layer.getAvgScale()[i], float(record.scores[3])) << i;
    EXPECT_EQ(layer.getViews()[i], imageNumbers(record.visible)) << i;
    EXPECT_EQ(layer.getBadViews()[i], imageNumbers(record.bad)) << i;
  }
}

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
  ASSERT_NO_FATAL_FAILURE(expectPointArrays(points, normals, colours, records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    const PatchRecord& record = records[i];
    const Eigen::Vector3f position = record.position.cast<float>();
    EXPECT_EQ((*points)[i], osg::Vec3(position.x(), position.y(), position.z())) << i;
    const osg::Vec3 normal = (*normals)[i];
    EXPECT_LT((Eigen::Vector3d(normal.x(), normal.y(), normal.z()) - record.normal).norm(), 1e-6) << i;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(int((*colours)[i][unsigned(c)]), record.colour[size_t(c)]) << i;
    EXPECT_EQ(int((*colours)[i][3]), 255) << i;
  }

  // The layers' patch reader: every record as the tool wrote it.
  std::vector<Eigen::Vector3d> positions;
  const osg::ref_ptr<osg::Vec3Array> readNormals = new osg::Vec3Array;
  const osg::ref_ptr<osg::Vec4ubArray> readColours = new osg::Vec4ubArray;
  std::vector<float> correlation, dScale, aScale, avgScale;
  std::vector<std::vector<unsigned int>> views, badViews;
  bool colorsRead = false;
  ASSERT_TRUE(readPatchFile(BPath(patch), positions, readNormals.get(), readColours.get(), correlation, dScale,
                            aScale, avgScale, views, badViews, colorsRead));
  EXPECT_TRUE(colorsRead);
  ASSERT_EQ(positions.size(), records.size());
  ASSERT_EQ(readNormals->size(), records.size());
  ASSERT_EQ(readColours->size(), records.size());
  for (const auto* scores : {&correlation, &dScale, &aScale, &avgScale}) ASSERT_EQ(scores->size(), records.size());
  ASSERT_EQ(views.size(), records.size());
  ASSERT_EQ(badViews.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const PatchRecord& record = records[i];
    EXPECT_EQ(positions[i], record.position) << i;
    EXPECT_EQ((*readNormals)[i], asOsg(record.normal)) << i;
    EXPECT_EQ((*readColours)[i], opaque(record.colour)) << i;
    EXPECT_EQ((*readColours)[i], opaque(vertices[i].colour)) << i;
    EXPECT_EQ(correlation[i], float(record.scores[0])) << i;
    EXPECT_EQ(dScale[i], float(record.scores[1])) << i;
    EXPECT_EQ(aScale[i], float(record.scores[2])) << i;
    EXPECT_EQ(avgScale[i], float(record.scores[3])) << i;
    EXPECT_EQ(views[i], imageNumbers(record.visible)) << i;
    EXPECT_EQ(badViews[i], imageNumbers(record.bad)) << i;
  }

  // The dense layer made from the file as the dense step makes it, the part
  // offset as extra offset: added to each position in double, then narrowed.
  const std::shared_ptr<LayerMvsPoints> layer =
      LayerMvsPoints::createFromPatchFile(BPath(patch), false, true, &partOffset);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->getName(), "options-1.patch");
  EXPECT_FALSE(layer->isModified());
  const auto shifted = [&partOffset](const PatchRecord& record) { return asOsg(record.position + partOffset); };
  expectLayerHoldsRecords(*layer, records, vertices, shifted);

  // A patch file without colour lines takes its colours from the PLY file
  // beside it.
  const std::filesystem::path plain = path("plain");
  std::filesystem::create_directory(plain);
  std::ofstream(plain / "options-1.patch", std::ios::binary) << withoutColourLines(patchOne);
  std::filesystem::copy_file(ply, plain / "options-1.ply");
  const size_t coloured = size_t(std::count_if(vertices.begin(), vertices.end(), [](const PlyVertex& vertex) {
    return vertex.colour != std::array<unsigned char, 3>{0, 0, 0};
  }));
  ASSERT_GT(coloured, vertices.size() / 2);  // black, the loader's default, would go unseen
  LogCapture log;
  LayerMvsPoints plainLayer(nullptr, false, true);
  ASSERT_TRUE(plainLayer.loadPatchFile(BPath(plain / "options-1.patch"), false, true, nullptr));
  EXPECT_TRUE(log.containsPart("INFO - Getting patch file color from: "));
  EXPECT_FALSE(log.containsPart("Wrong numbers of colors"));
  expectLayerHoldsRecords(plainLayer, records, vertices,
                          [](const PatchRecord& record) { return asOsg(record.position); });
}

TEST_F(MmvsPartFolder, NoPointGivesEmptyValidFilesAndAWarning) {
  SyntheticPartOptions options = smallPart();
  options.timages = {0, 1};  // line 1 is far away: nothing overlaps
  const SyntheticPart part = makeSyntheticPart(path("far").string(), options);
  std::ostringstream messages, errors;
  ASSERT_EQ(runMmvs(mmvsArguments(part, {"-pa"}), messages, errors), 0) << errors.str();
  EXPECT_NE(messages.str().find("mmvs: No point was reconstructed"), std::string::npos);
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
