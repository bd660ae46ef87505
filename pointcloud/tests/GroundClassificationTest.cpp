// Ground classification: the options form, the exchange with the classifier
// program (the real tools/lasground, and a stand-in that misbehaves on
// purpose), the mapping of classes back, and the classifier's result on a
// generated town.
#include "pointcloud/LayerPointCloud.h"

#include "core/CommandRunner.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "pointcloud/LasFile.h"
#include "pointcloud/LasFormat.h"
#include "pointcloud/PointCloudFileWriters.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

// Each test gets its own temporary folder. The fake host registers itself while the fixture lives,
// the prompt service gives the form answers each test scripts, and the log capture keeps the
// messages the tests check afterwards.
class GroundClassification : public TempFolderTest {
 protected:
  void SetUp() override {
    registerPointCloudFileWriters();
    // The bin folder's name holds blanks, double quotes and $(x), so a run only finds the
    // classifier when that path reaches it unaltered.
    model.binFolderPath = path("bin with blanks \"q\" $(x)");
    std::filesystem::create_directories(model.binFolderPath);
  }
  void TearDown() override { withdrawPointCloudFileWriters(); }

  // The stand-in as "lasground" in the bin folder, behaving as `mode` says.
  void useStandIn(const std::string& mode) {
    std::filesystem::create_symlink(PELIMBRA_LASGROUND_STANDIN, model.binFolderPath / "lasground");
    std::ofstream(model.binFolderPath / "mode") << mode;
  }
  void useLasground() { std::filesystem::create_symlink(PELIMBRA_LASGROUND, model.binFolderPath / "lasground"); }
  // The stand-in's arguments after "-i input -o output".
  std::vector<std::string> passedOptions() const {
    std::ifstream in(model.binFolderPath / "arguments.txt");
    std::vector<std::string> arguments;
    for (std::string line; std::getline(in, line);) arguments.push_back(line);
    // The first four lines are -i, the input path, -o and the output path. A file shorter than
    // that comes back whole.
    return arguments.size() >= 4 ? std::vector<std::string>(arguments.begin() + 4, arguments.end()) : arguments;
  }

  FakeLayerModelHost model;
  FakePointCloudHost host{model};
  ScriptedPromptService prompts;
  LogCapture log;
};

// A layer without a "Class" attribute gives an empty vector, so a comparison fails instead of
// dereferencing null.
std::vector<unsigned char> classesOf(const LayerPointCloud& layer) {
  const std::vector<unsigned char>* classes = layer.getVertexAttributeVector("Class");
  return classes ? *classes : std::vector<unsigned char>();
}

}  // namespace

// Indices -1 leave the combo boxes at their defaults, which add no flag, so "defaults" yields only
// -stddev. Step index 2 is "25 (city)", giving -city, and search index 1 is "Steep (fine)", giving
// -fine. Extra parameters come last.
TEST_F(GroundClassification, FormBuildsTheOptionString) {
  struct Case {
    const char* name;
    int step;
    int search;
    double stdDev;
    QString extra;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {"defaults", -1, -1, 10, "", {"-stddev", "10"}},
      {"city, steep, 7.5", 2, 1, 7.5, "", {"-city", "-fine", "-stddev", "7.5"}},
      {"metro, very flat, extra", 3, 4, 25, "-quiet", {"-metro", "-extra_coarse", "-stddev", "25", "-quiet"}},
  };
  useStandIn("ground");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh cloud for each case, because each classification rewrites the classes.
    auto cloud = makeCloud(6);
    // The answer edits the rows by kind and label and returns true to accept the form.
    prompts.answerForm([&](PromptForm& form) {
      if (c.step >= 0) form.findRow(PromptForm::RowKind::ComboBox, "Step size")->currentIndex = c.step;
      if (c.search >= 0) form.findRow(PromptForm::RowKind::ComboBox, "Initial search")->currentIndex = c.search;
      form.findRow(PromptForm::RowKind::Double, "StdDev (cm)")->doubleValue = c.stdDev;
      form.findRow(PromptForm::RowKind::Text, "Extra parameters")->text = c.extra;
      return true;
    });
    cloud->classifyGround();
    EXPECT_EQ(passedOptions(), c.options);
  }
  // The first form is checked for its defaults. This works because the "defaults" case left both
  // combo boxes alone and set StdDev to the default 10.
  const PromptForm& form = prompts.forms.at(0);
  EXPECT_EQ(form.title(), "Classify Ground");
  ASSERT_EQ(form.rows().size(), 4u);
  EXPECT_EQ(form.rows()[0].items,
            (QStringList{"5 (rural)", "10 (town)", "25 (city)", "50 (metro)"}));
  EXPECT_EQ(form.rows()[0].currentIndex, 0);
  EXPECT_EQ(form.rows()[1].items, (QStringList{"Very steep (extra_fine)", "Steep (fine)", "Default", "Flat (coarse)",
                                               "Very flat (extra_coarse)"}));
  EXPECT_EQ(form.rows()[1].currentIndex, 2);
  EXPECT_EQ(form.rows()[2].name, "StdDev (cm)");
  EXPECT_EQ(form.rows()[2].doubleValue, 10);
  EXPECT_EQ(form.rows()[3].name, "Extra parameters");
  EXPECT_TRUE(log.contains("INFO - Classifying ground"));

  // Cancelled: nothing runs.
  std::filesystem::remove(model.binFolderPath / "arguments.txt");
  auto cloud = makeCloud(6);
  prompts.cancelForm();
  cloud->classifyGround();
  EXPECT_FALSE(std::filesystem::exists(model.binFolderPath / "arguments.txt"));
}

// The text is split at blanks, double quotes group words and are dropped, and shell characters
// arrive literally. If "; touch x" reached a shell, x would appear in the current folder. The
// leading blank yields no empty argument.
TEST_F(GroundClassification, ParametersArriveAsPlainArguments) {
  useStandIn("ground");
  auto cloud = makeCloud(6);
  const BPath touched = std::filesystem::current_path() / "x";
  cloud->classifyGround(" -stddev 10 \"with blanks\" \"; touch x\" $(id) `id`");
  EXPECT_EQ(passedOptions(), (std::vector<std::string>{"-stddev", "10", "with blanks", "; touch x", "$(id)", "`id`"}));
  EXPECT_FALSE(std::filesystem::exists(touched));
  // Input and output lie in a private folder of their own.
  std::ifstream in(model.binFolderPath / "arguments.txt");
  std::string flag, input;
  in >> flag >> input;
  EXPECT_EQ(flag, "-i");
  EXPECT_EQ(BPath(input).filename(), "input.las");
  // The folder holding input.las must be gone once classifyGround returns.
  EXPECT_EQ(std::filesystem::status(BPath(input).parent_path()).type(), std::filesystem::file_type::not_found)
      << "the run's folder is removed afterwards";
  EXPECT_EQ(classesOf(*cloud), std::vector<unsigned char>(6, 2));
}

TEST_F(GroundClassification, StandInsThatMisbehave) {
  struct Case {
    const char* mode;
    const char* message;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"move", "INFO - Points not mapped 1", true},
      {"fail", "ERROR - Running lasground.exe to convert ", false},
      {"nothing", "ERROR - Running lasground.exe to convert ", false},
      {"fewer", "ERROR - New layer is not the same size", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    log.clear();
    // The previous case's link must go, or useStandIn would throw on the existing name.
    std::filesystem::remove(model.binFolderPath / "lasground");
    useStandIn(c.mode);
    auto cloud = makeCloud(8, CloudOptions{true, false, false, true});
    const std::vector<unsigned char> before = classesOf(*cloud);
    // Each mode gets its own log line. "move" still maps the rest, "fail" and "nothing" stop at
    // the run, and "fewer" stops at the size check.
    cloud->classifyGround(" -stddev 10");
    EXPECT_TRUE(log.containsPart(c.message)) << log.lines().join("\n").toStdString();
    if (c.changed) {
      std::vector<unsigned char> expected(8, 2);
      // Point 0 was moved 0.2, beyond the 0.1 that findCorrespondingVertices allows, so it has no
      // counterpart. The other seven become ground and are selected, hence the count of 7.
      expected[0] = before[0];  // moved 0.2: no match, keeps its class
      EXPECT_EQ(classesOf(*cloud), expected);
      EXPECT_EQ(std::count(cloud->getSelection().begin(), cloud->getSelection().end(), true), 7);
    } else {
      EXPECT_EQ(classesOf(*cloud), before);
      EXPECT_EQ(std::count(cloud->getSelection().begin(), cloud->getSelection().end(), true), 0);
    }
    // The layer may be marked modified only when its classes changed.
    EXPECT_FALSE(cloud->isModified() && !c.changed);
  }
}

TEST_F(GroundClassification, WorldOffsetAndNewClassAttribute) {
  useStandIn("ground");
  // A large world offset shows whether coordinates go out and come back in the same frame.
  model.setOffset(Eigen::Vector3d(430000, 5800000, 10));
  auto cloud = makeCloud(5);
  // The cloud starts without a Class attribute, so classification has to create it.
  ASSERT_EQ(cloud->getVertexAttributeVector("Class"), nullptr);
  cloud->classifyGround(" -stddev 10");
  EXPECT_EQ(classesOf(*cloud), std::vector<unsigned char>(5, 2));
  EXPECT_TRUE(log.contains("INFO - Points not mapped 0"));
  EXPECT_TRUE(log.containsPart("INFO - Offset = 430000, 5800000, 0"));  // the file held world coordinates
  // Classification must not call setGlobalOffset, so the host records no offsets.
  EXPECT_EQ(host.offsetsSet.size(), 0u);                                // and the world offset stays
}

// Each of my vertices is mapped to a vertex of theirs within 0.1, or to -1. (0,0,0) is 0.2 from
// (0,0,0.2), so it gets -1. (1,0,0) is 0.1 from their index 1, (2,0,0) is 0.05 from index 0, and
// (3,3,3) takes the first of its two duplicates, index 3.
TEST_F(GroundClassification, CorrespondenceWithinATenth) {
  auto cloud = makeCloud(0);
  osg::ref_ptr<osg::Vec3Array> mine = vec3Array({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 3, 3}});
  osg::ref_ptr<osg::Vec3Array> theirs = vec3Array({{2, 0, 0.05f}, {1, 0.1f, 0}, {0, 0, 0.2f}, {3, 3, 3}, {3, 3, 3}});
  std::vector<int32_t> map;
  cloud->findCorrespondingVertices(mine.get(), theirs.get(), map);
  EXPECT_EQ(map, (std::vector<int32_t>{-1, 1, 0, 3}));
  EXPECT_TRUE(log.contains("INFO - Finding corresponding vertices"));
  EXPECT_TRUE(log.contains("INFO - Finding corresponding vertices - Done"));

  // The attribute is created with one zero per vertex. A second call returns the same vector
  // rather than a new one.
  auto classified = makeCloud(3);
  std::vector<unsigned char>* classes = classified->getOrCreateUInt8Attribute("Class");
  ASSERT_NE(classes, nullptr);
  EXPECT_EQ(*classes, std::vector<unsigned char>(3, 0));
  EXPECT_EQ(classified->getOrCreateUInt8Attribute("Class"), classes);
}

namespace {

// A 200 x 200 m terrain at 1 m spacing (a 8 % slope and two hills, slopes up
// to 20 %, 5 cm noise), buildings 5-20 m high and up to 20 m across (roofs
// only, no ground inside), and trees above the ground.
struct Town {
  // points and kind run in parallel, one kind per point.
  std::vector<Eigen::Vector3d> points;
  std::vector<int> kind;  // 0 terrain, 1 roof, 2 tree
};

double terrainHeight(double x, double y) {
  const auto hill = [](double x, double y, double cx, double cy, double h, double s) {
    return h * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * s * s));
  };
  // Base 100 rising 0.08 per unit of x, plus two Gaussian hills of height 9 and 6. At (60, 70)
  // this gives about 100 + 4.8 + 9 + 0.03 ≈ 113.8.
  return 100 + 0.08 * x + hill(x, y, 60, 70, 9, 45) + hill(x, y, 150, 140, 6, 35);
}

Town makeTown() {
  // A fixed seed keeps the town the same on every run, so the thresholds below always judge one
  // cloud.
  std::mt19937 random(38);
  std::normal_distribution<double> noise(0, 0.05);
  std::uniform_real_distribution<double> unit(0, 1);
  struct Box {
    double x0, y0, x1, y1, height;
  };
  std::vector<Box> buildings;
  for (int i = 0; i < 12; ++i) {
    const double w = 8 + 12 * unit(random), d = 8 + 12 * unit(random);
    const double x = 10 + 170 * unit(random), y = 10 + 170 * unit(random);
    // Widths 8 to 20 and corners 10 to 180 keep every building inside the 200 x 200 area. Heights
    // are 5 to 20.
    buildings.push_back({x, y, x + w, y + d, 5 + 15 * unit(random)});
  }
  Town town;
  const auto inside = [&](double x, double y) {
    for (const Box& b : buildings)
      if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) return &b;
    return static_cast<const Box*>(nullptr);
  };
  for (int i = 0; i < 200; ++i)
    for (int j = 0; j < 200; ++j) {
      // Each point lies within 0.1 of its cell centre.
      const double x = i + 0.5 + 0.2 * (unit(random) - 0.5), y = j + 0.5 + 0.2 * (unit(random) - 0.5);
      if (const Box* b = inside(x, y)) {
        // The roof is flat at the terrain height of the building's centre plus its height, so it
        // does not follow the slope.
        const double base = terrainHeight((b->x0 + b->x1) / 2, (b->y0 + b->y1) / 2);
        town.points.emplace_back(x, y, base + b->height + noise(random));
        town.kind.push_back(1);
      } else {
        town.points.emplace_back(x, y, terrainHeight(x, y) + noise(random));
        town.kind.push_back(0);
      }
    }
  for (int t = 0; t < 40; ++t) {
    const double cx = 5 + 190 * unit(random), cy = 5 + 190 * unit(random);
    // A tree whose centre falls on a building is skipped, so fewer than 40 may be planted.
    if (inside(cx, cy)) continue;
    const double crown = 4 + 6 * unit(random), radius = 2 + 2 * unit(random);
    for (int k = 0; k < 60; ++k) {
      // The square root spreads the points evenly over the disc's area instead of crowding them at
      // the centre.
      const double a = 2 * M_PI * unit(random), r = radius * std::sqrt(unit(random));
      const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
      // The crown sits 4 to 10 above the local ground, spread by up to half the radius either way.
      town.points.emplace_back(x, y, terrainHeight(x, y) + crown + radius * (unit(random) - 0.5));
      town.kind.push_back(2);
    }
  }
  return town;
}

}  // namespace

TEST_F(GroundClassification, LasgroundFindsTheGroundOfATown) {
  const Town town = makeTown();
  ASSERT_TRUE(writeLasFile(path("town.las"), town.points, nullptr, nullptr));
  // The real tool is run directly with -city, without the layer in between.
  ASSERT_EQ(runCommand({PELIMBRA_LASGROUND, "-i", path("town.las").string(), "-o", path("classified.las").string(),
                        "-city"}),
            0);
  LasHeaderInfo header;
  LasPoints classified;
  std::string error;
  ASSERT_TRUE(readLasPoints(path("classified.las"), header, classified, error)) << error;
  ASSERT_EQ(classified.size(), town.points.size());
  size_t counts[3] = {0, 0, 0}, ground[3] = {0, 0, 0};
  for (size_t i = 0; i < town.points.size(); ++i) {
    // Matching x values show the output kept the input order, which the per-point counts below
    // rely on.
    ASSERT_NEAR(classified.xyz[3 * i], town.points[i].x(), 0.001);  // input order
    ASSERT_TRUE(classified.classes[i] == 1 || classified.classes[i] == 2);
    ++counts[town.kind[i]];
    if (classified.classes[i] == 2) ++ground[town.kind[i]];
  }
  // With enough roofs and trees the ratios mean something, and no division by zero occurs.
  ASSERT_GT(counts[1], 1000u);
  ASSERT_GT(counts[2], 1000u);
  const double terrain = double(ground[0]) / double(counts[0]);
  const double roofs = 1 - double(ground[1]) / double(counts[1]);
  const double trees = 1 - double(ground[2]) / double(counts[2]);
  std::cout << "terrain as ground " << terrain << ", roofs not ground " << roofs << ", trees not ground " << trees
            << "\n";
  EXPECT_GE(terrain, 0.95);
  EXPECT_GE(roofs, 0.98);
  EXPECT_GE(trees, 0.9);
}

// The commands lack -o, have a non-numeric stddev, add an unknown flag and name a missing input.
// Each must fail and create no output.
TEST_F(GroundClassification, LasgroundRefusesBadCommandLines) {
  ASSERT_TRUE(writeLasFile(path("in.las"), {{0, 0, 0}, {1, 0, 0}}, nullptr, nullptr));
  const std::string in = path("in.las").string(), out = path("out.las").string();
  const std::vector<std::vector<std::string>> commands = {
      {PELIMBRA_LASGROUND, "-i", in},
      {PELIMBRA_LASGROUND, "-i", in, "-o", out, "-stddev", "x"},
      {PELIMBRA_LASGROUND, "-i", in, "-o", out, "-unknown"},
      {PELIMBRA_LASGROUND, "-i", path("absent.las").string(), "-o", out},
  };
  for (const auto& command : commands) {
    EXPECT_NE(runCommand(command), 0) << command.back();
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST_F(GroundClassification, WithLasgroundGroundJoinsTheSelection) {
  useLasground();
  auto cloud = makeCloud(0);
  std::vector<Eigen::Vector3d> points;
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 30; ++j) points.emplace_back(i, j, 0.01 * ((i * 7 + j * 3) % 5));
  points.emplace_back(15.5, 15.5, 12.0);  // one point high above
  cloud->setVertices(points);
  std::vector<bool> selection(points.size(), false);
  // The high point is selected beforehand, so the ground points join the selection rather than
  // replace it: 900 + 1 = 901.
  selection.back() = true;
  cloud->setSelection(selection);
  cloud->classifyGround(" -stddev 10");
  const std::vector<unsigned char> classes = classesOf(*cloud);
  ASSERT_EQ(classes.size(), points.size());
  EXPECT_EQ(classes.back(), 1);
  EXPECT_EQ(std::count(classes.begin(), classes.end(), 2), 900);
  EXPECT_EQ(std::count(cloud->getSelection().begin(), cloud->getSelection().end(), true), 901);
  EXPECT_TRUE(cloud->isModified());
}
