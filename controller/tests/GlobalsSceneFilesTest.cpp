// The controller's camera imports and scene exports: their dialogs, what a
// cancel or a missing batch leaves, and files that cannot be read or written.
#include "BatchCommandTestSupport.h"

#include "core/StringConversions.h"

#include <QDir>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

namespace {

class GlobalsSceneFiles : public BatchCommandTest {
 protected:
  // A trailing carriage return is dropped so that a file with Windows line endings compares equal.
  // A file that cannot be opened yields an empty string.
  static std::string firstLine(const BPath& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
};

}  // namespace

TEST_F(GlobalsSceneFiles, WithoutABatchNoDialog) {
  // The partial scene and the two exports stay silent without a batch, while the two camera
  // imports log an error. None of them opens a file dialog.
  for (const char* command : {"addPartialScene", "exportImageList", "exportBundlerFile"}) run(command);
  EXPECT_TRUE(log.lines().isEmpty());
  for (const char* command : {"importCamerasFile", "importCamerasFromXML"}) {
    log.clear();
    run(command);
    EXPECT_EQ(log.lines(), QStringList{"ERROR - Need a batch"}) << command;
  }
  EXPECT_TRUE(prompts.openFileRequests.empty());
  EXPECT_TRUE(prompts.saveFileRequests.empty());
}

TEST_F(GlobalsSceneFiles, DialogsAndCancels) {
  // The scene batch's project folder is used below to check where dialogs start and that cancels
  // write nothing there.
  const std::shared_ptr<Batch> batch = useSceneBatch(3);
  const std::vector<Eigen::Vector3d> points = tiePointsOf(*batch);
  const QString project = pathToQString(batch->projectFolder);
  // The imports start in the project folder, the exports in the working
  // folder.
  struct Case {
    const char* command;
    bool save;
    const char* caption;
    const char* filter;
  };
  const Case cases[] = {
      {"addPartialScene", false, "Add partial scene", "MivuScene file (*.MivuScene)"},
      {"importCamerasFile", false, "Select camera file", "MivuScene file (*.MivuScene)"},
      {"importCamerasFromXML", false, "Select camera XML file", "XML file (*.xml)"},
      {"exportImageList", true, "Export Image list", "Text file (*.txt)"},
      {"exportBundlerFile", true, "Export Bundler file", "Bundler file (*.out)"},
  };
  // Each case cancels its own dialog and then reads back the last recorded request of that kind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    QString caption, startPath;
    QStringList filters;
    if (c.save) {
      prompts.cancelSaveFileName();
      run(c.command);
      const SaveFileRequest& request = prompts.saveFileRequests.back();
      // The three request fields are copied into shared locals so that open and save requests are
      // checked by the same lines.
      std::tie(caption, startPath, filters) = std::tie(request.caption, request.startPath, request.filters);
    } else {
      prompts.cancelOpenFileName();
      run(c.command);
      const PromptService::OpenFileRequest& request = prompts.openFileRequests.back();
      std::tie(caption, startPath, filters) = std::tie(request.caption, request.startPath, request.filters);
    }
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(startPath, c.save ? QDir::currentPath() : project);
    EXPECT_EQ(filters, QStringList{c.filter});
  }
  // After every cancel the tie points are unchanged, no error is logged and the project folder is
  // still empty.
  EXPECT_EQ(tiePointsOf(*batch), points);
  EXPECT_TRUE(log.lines().filter("ERROR").isEmpty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(batch->projectFolder),
                          std::filesystem::directory_iterator()),
            0);
}

TEST_F(GlobalsSceneFiles, ImportingCamerasFromAFileKeepsTheSceneWhenTheFileIsBad) {
  // A scene file of four cameras, whole and cut short.
  const std::shared_ptr<Batch> source = useSceneBatch(4);
  const BPath whole = root() / "whole.MivuScene";
  ASSERT_TRUE(source->saveScene(whole));
  const BPath truncated = root() / "truncated.MivuScene";
  std::filesystem::copy_file(whole, truncated);
  // The copy is cut to two thirds of the whole file's size, so reading it must fail partway.
  std::filesystem::resize_file(truncated, std::filesystem::file_size(whole) * 2 / 3);

  const std::shared_ptr<Batch> batch = useSceneBatch(3);
  const std::vector<Eigen::Vector3d> points = tiePointsOf(*batch);
  prompts.answerOpenFileName(pathToQString(truncated));
  run("importCamerasFile");
  // A failed read keeps the three existing cameras and their tie points.
  EXPECT_EQ(batch->scene->cameras().size(), 3u);
  EXPECT_EQ(tiePointsOf(*batch), points);

  prompts.answerOpenFileName(pathToQString(whole));
  run("importCamerasFile");
  EXPECT_EQ(batch->scene->cameras().size(), 4u);
  // The whole file replaces the scene: four cameras and the source batch's tie points.
  EXPECT_EQ(tiePointsOf(*batch), tiePointsOf(*source));
}

TEST_F(GlobalsSceneFiles, ImportingFromXmlNeedsTheImageFolder) {
  const std::shared_ptr<Batch> source = useSceneBatch(4);
  const BPath xml = root() / "cameras" / "cameras.xml";
  std::filesystem::create_directories(xml.parent_path());
  ASSERT_TRUE(source->exportCameraPoses(xml));
  const BPath images = root() / "images";
  std::filesystem::create_directories(images);

  const std::shared_ptr<Batch> batch = useSceneBatch(2);
  const BPath imagesBefore = batch->getImagesFolder();
  prompts.answerOpenFileName(pathToQString(xml));
  // The camera file is chosen but the image folder dialog is cancelled.
  prompts.cancelExistingFolder();
  run("importCamerasFromXML");
  ASSERT_EQ(prompts.folderRequests.size(), 1u);
  EXPECT_EQ(prompts.folderRequests[0].caption, "Select Image Directory");
  // The folder dialog opens in the folder that holds the chosen camera file.
  EXPECT_EQ(prompts.folderRequests[0].startFolder, pathToQString(xml.parent_path()));
  EXPECT_EQ(batch->scene->cameras().size(), 2u);
  // Cancelling the folder leaves both the cameras and the images folder as they were.
  EXPECT_EQ(batch->getImagesFolder(), imagesBefore);

  prompts.answerOpenFileName(pathToQString(xml));
  prompts.answerExistingFolder(pathToQString(images));
  run("importCamerasFromXML");
  // With a folder given, the batch takes it as its images folder.
  EXPECT_EQ(batch->getImagesFolder(), images);
}

TEST_F(GlobalsSceneFiles, Exports) {
  // A batch without estimated cameras writes an empty list and logs nothing.
  const std::shared_ptr<Batch> empty = makeCurrent(std::make_shared<Batch>());
  const BPath list = root() / "list.txt";
  prompts.answerSaveFileName(pathToQString(list), "Text file (*.txt)");
  run("exportImageList");
  EXPECT_TRUE(std::filesystem::exists(list));
  // The file is created but has zero bytes.
  EXPECT_EQ(std::filesystem::file_size(list), 0u);
  EXPECT_TRUE(log.lines().isEmpty());

  // The path as typed in the error.
  const QString unwritable = pathToQString(root() / "missing" / "list.txt");
  // The file name lies in a folder that does not exist, so writing fails.
  prompts.answerSaveFileName(unwritable, "Text file (*.txt)");
  run("exportImageList");
  EXPECT_TRUE(log.contains("ERROR - Saving image list: " + unwritable));

  useSceneBatch(3);
  const BPath bundler = root() / "scene.out";
  prompts.answerSaveFileName(pathToQString(bundler), "Bundler file (*.out)");
  run("exportBundlerFile");
  // Only the header line of the written file is checked.
  EXPECT_EQ(firstLine(bundler), "# Bundle file v0.3");
}

TEST_F(GlobalsSceneFiles, ImportsRefuseWhileAStepRuns) {
  const std::shared_ptr<Batch> batch = useSceneBatch(3);
  holdProcess();
  // Each import logs only the refusal and opens no dialog.
  for (const char* command : {"addPartialScene", "importCamerasFile", "importCamerasFromXML"}) {
    log.clear();
    run(command);
    EXPECT_EQ(log.lines(), QStringList{kRefusal}) << command;
  }
  EXPECT_TRUE(prompts.openFileRequests.empty());
}
