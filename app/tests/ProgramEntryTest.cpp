/*
 * Tests program start-up: `startupFiles` picks which command-line arguments are files to open, and
 * `openStartupFiles` opens those files into the main window's globals. Layers are expected in
 * argument order, with the last one current and listed last in the recent files. A project named
 * by a path relative to the working folder is expected to open with an absolute project folder.
 */
#include "app/ProgramEntry.h"

#include "app/tests/AppTestSupport.h"
#include "batch/Batch.h"
#include "core/testing/ScopedWorkingFolder.h"
#include "layers/Layer.h"

#include <gtest/gtest.h>

// The kept extensions are ply, pelimbra, obj, dxf, xyz, xyzrgb, las, laz, mfl, patch, csv and txt,
// matched in any letter case. Only the final suffix counts, so "archive.ply.gz" is dropped.
// Options such as "-platform", a trailing slash and "Project.yml" are dropped too.
TEST(ProgramEntry, CommandLineKeepsFilesOfTheTwelveExtensions) {
  struct Case {
    const char* argument;
    bool kept;
  };
  const Case cases[] = {
      {"/data/SCAN.PLY", true},       {"cloud.ply", true},         {"Project.pelimbra", true},
      {"mesh.Obj", true},             {"lines.dxf", true},          {"points.xyz", true},
      {"points.XYZRGB", true},        {"flight.las", true},         {"flight.laz", true},
      {"layers.mfl", true},           {"dense.patch", true},        {"table.csv", true},
      {"notes.txt", true},            {"no_extension", false},      {"track.kml", false},
      {"Project.yml", false},         {"-platform", false},         {"archive.ply.gz", false},
      {"folder.ply/", false},
  };
  std::vector<std::string> arguments;
  std::vector<std::string> expected;
  // Expected names are collected in argument order, so the comparison also checks that
  // `startupFiles` keeps the arguments' order.
  for (const Case& c : cases) {
    arguments.push_back(c.argument);
    if (c.kept) expected.push_back(c.argument);
  }
  EXPECT_EQ(startupFiles(arguments), expected);
}

class ProgramEntryFiles : public ShellTest {};

TEST_F(ProgramEntryFiles, FilesOpenInOrderAndTheLastBecomesCurrent) {
  MainWindow& window = makeWindow();
  const BPath first = root() / "first.ply";
  const BPath second = root() / "second.PLY";
  writeColouredPly(first, sixColouredPoints());
  writeColouredPly(second, {{1, 2, 3, 10, 20, 30}, {4, 5, 6, 40, 50, 60}});
  int currentChanges = 0;
  // Counts `currentLayerChanged` signals to prove that opening the files made a layer current.
  QObject::connect(getGlobals(), &Globals::currentLayerChanged, [&] { ++currentChanges; });

  openStartupFiles(window, {first.string(), second.string()});
  Globals* globals = getGlobals();
  ASSERT_EQ(globals->layers.size(), 2u);
  EXPECT_EQ(globals->layers[0]->getFilename(), first);
  EXPECT_EQ(globals->layers[1]->getFilename(), second);
  // Index 1 is "second.PLY", the last argument, so the last file opened becomes current.
  EXPECT_EQ(globals->currentLayerIndex, 1);
  EXPECT_GE(currentChanges, 1);
  // Both went to the recent files, the second last.
  ASSERT_GE(globals->openRecentFiles.size(), 2);
  EXPECT_EQ(globals->openRecentFiles.back(), pathToQString(second));
}

// A project file named relative to the working folder on the command line
// opens with its own folder, and the recent files hold its absolute path.
TEST_F(ProgramEntryFiles, ARelativeProjectFileOpensWithItsFolder) {
  MainWindow& window = makeWindow();
  Globals* globals = getGlobals();
  const BPath folder = root() / "survey";
  // The project is created and then closed, so the only way it can come back is through the
  // command line.
  ASSERT_TRUE(globals->createBatchFolder(folder, BPath()));
  ASSERT_TRUE(globals->closeAll());

  // The working folder is switched to root while `working` lives, so "survey/Project.pelimbra"
  // resolves against it.
  const ScopedWorkingFolder working(root());
  openStartupFiles(window, {"survey/Project.pelimbra"});
  const std::shared_ptr<Batch> batch = globals->getCurrentBatch();
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->getProjectFolder(), folder);
  // Paths derived from the project, such as the grid cloud, are built on the absolute folder
  // rather than on the relative argument.
  EXPECT_EQ(batch->getGridPointCloudFile(), folder / "PointCloudsAndMeshes" / "GridPointCloud.ply");
  EXPECT_EQ(globals->openRecentFiles.back(), pathToQString(folder / "Project.pelimbra"));
}
