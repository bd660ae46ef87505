/*
 * Checks the base layer's behaviour: the name falls back to the file's leaf, visibility follows
 * the node mask, the blending and polygon-mode state are set, the node leaves its parents when the
 * layer is destroyed, and saving runs through the prompt service and the model host. SavingLayer
 * stands in for a layer that has formats. It records every saveAs call and returns writeSucceeds.
 * FakeLayerModelHost supplies the last-used folder, the project folder, the world offset and the
 * recent files, and ScriptedPromptService replays queued answers for file dialogs and questions.
 * Members are built in declaration order, so in the LayerSaving fixture the host and prompts exist
 * before the layer and outlive it.
 */
#include "layers/Layer.h"

#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "layers/LayerUnloaded.h"
#include "layers/tests/FakeLayerModelHost.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Group>
#include <osg/StateSet>

#include <string>
#include <vector>

namespace {

// A layer with formats and a writer that records its calls.
class SavingLayer : public Layer {
 public:
  using Layer::saveAs;

  // One recorded write. withOffset tells which saveAs overload ran, and offset stays zero for the
  // two-argument form.
  struct SaveCall {
    BPath file;
    std::string format;
    bool withOffset = false;
    Eigen::Vector3d offset = Eigen::Vector3d::Zero();
  };

  // Appends rather than replaces, so any formats the caller already put in types stay in front.
  void getSaveTypes(std::vector<std::pair<QString, std::string>>& types) override {
    types.insert(types.end(), saveTypes.begin(), saveTypes.end());
  }
  // Both writers only record the call and report writeSucceeds, so each test decides whether the
  // save flow sees success or failure.
  bool saveAs(BPath file, std::string format) override {
    saveCalls.push_back({file, format, false, Eigen::Vector3d::Zero()});
    return writeSucceeds;
  }
  bool saveAs(BPath file, std::string format, Eigen::Vector3d offset) override {
    saveCalls.push_back({file, format, true, offset});
    return writeSucceeds;
  }
  // Counts calls, so the context-menu test can see whether the layer row added its actions.
  void addLayerActions(QMenu*) override { ++layerActionCalls; }

  // Sets the inherited node member directly, so a test can attach an osg node without loading any
  // data.
  void setNode(osg::Node* n) { node = n; }
  // Lets a test choose the modified flag, which a new Layer starts with set to true.
  void setModified(bool value) { modified = value; }

  // Order matters: the dialog offers the filters in this order, and when an extension repeats it
  // preselects the last match.
  std::vector<std::pair<QString, std::string>> saveTypes{
      {"Stanford Ply (*.ply)", ".ply"}, {"Text xyz (*.xyz)", ".xyz"}, {"Wavefront obj (*.obj)", ".obj"}};
  bool writeSucceeds = true;
  std::vector<SaveCall> saveCalls;
  int layerActionCalls = 0;
};

class LayerSaving : public ::testing::Test {
 protected:
  FakeLayerModelHost host;
  ScriptedPromptService prompts;
  SavingLayer layer;
};

}  // namespace

// A new layer counts as modified and has no node, file or parent. A LayerUnloaded built from a
// path is unmodified and takes its name from the path's leaf. It stays invisible even when asked
// to show, since it has no node.
TEST(Layer, NewLayerIsModifiedAndUnloadedIsNot) {
  Layer layer;
  EXPECT_TRUE(layer.isModified());
  EXPECT_EQ(layer.getNode(), nullptr);
  EXPECT_TRUE(layer.getFilename().empty());
  EXPECT_EQ(layer.parent(), nullptr);

  LayerUnloaded unloaded("/data/project/PointCloudsAndMeshes/dense.ply");
  EXPECT_FALSE(unloaded.isModified());
  EXPECT_EQ(unloaded.getFilename(), BPath("/data/project/PointCloudsAndMeshes/dense.ply"));
  EXPECT_EQ(unloaded.getName(), "dense.ply");
  EXPECT_EQ(unloaded.getNode(), nullptr);
  unloaded.setVisible(true);
  EXPECT_FALSE(unloaded.isVisible());
}

// getName returns the explicit name when it is not empty, else the leaf of the filename, else an
// empty string. Setting an empty name brings the fallback back.
TEST(Layer, NameFallsBackToTheLeafOfTheFile) {
  Layer layer;
  EXPECT_EQ(layer.getName(), "");
  layer.setFilename("/data/some folder/cloud.ply");
  EXPECT_EQ(layer.getName(), "cloud.ply");
  layer.setName("Dense cloud");
  EXPECT_EQ(layer.getName(), "Dense cloud");
  layer.setName("");
  EXPECT_EQ(layer.getName(), "cloud.ply");
}

// Changing the file or the name leaves the modified flag as it was, here false.
TEST(Layer, SettersLeaveTheModifiedFlag) {
  LayerUnloaded layer("a.ply");
  layer.setFilename("b.ply");
  layer.setName("b");
  EXPECT_FALSE(layer.isModified());
}

// The base Layer answers every query with an empty or negative result and leaves its output
// references untouched. Both saveAs overloads fail and log one warning each, with the format in
// the case it was given.
TEST(Layer, DefaultsOfALayerWithoutAbilities) {
  LogCapture log;
  Layer layer;
  EXPECT_EQ(layer.getSelectionText(), "Selection: None");
  EXPECT_EQ(layer.getNumSelected(), 0u);
  EXPECT_EQ(layer.getSelectionSize(), 0u);
  EXPECT_FALSE(layer.handleMouseWheel(0, 120));
  EXPECT_TRUE(layer.getDisplayItemNames().empty());
  EXPECT_FALSE(layer.isDisplayItemVisible(0));
  osg::Vec3 point(1, 2, 3);
  float depth = 5;
  EXPECT_FALSE(layer.findScenePointAtScreenPos(osg::Vec2(0, 0), point, 1, depth, false));
  EXPECT_EQ(point, osg::Vec3(1, 2, 3));
  EXPECT_EQ(depth, 5);
  std::vector<std::pair<QString, std::string>> types;
  layer.getSaveTypes(types);
  EXPECT_TRUE(types.empty());

  EXPECT_FALSE(layer.saveAs("/tmp/x.xyz", ".xyz"));
  EXPECT_FALSE(layer.saveAs("/tmp/x.LAS", ".LAS", Eigen::Vector3d(1, 2, 3)));
  EXPECT_EQ(log.lines(), (QStringList{"WARN - format .xyz is unsuported", "WARN - format .LAS is unsuported"}));
}

// With row -1, fillContextMenu calls addLayerActions and returns true. With row 0 it does neither,
// so the counter stays at 1.
TEST(Layer, ContextMenuOfTheLayerRowAddsTheLayerActions) {
  SavingLayer layer;
  EXPECT_TRUE(layer.fillContextMenu(-1, nullptr));
  EXPECT_EQ(layer.layerActionCalls, 1);
  EXPECT_FALSE(layer.fillContextMenu(0, nullptr));
  EXPECT_EQ(layer.layerActionCalls, 1);

  Layer plain;
  EXPECT_TRUE(plain.fillContextMenu(-1, nullptr));  // also when no action is added
}

// isVisible is true for any nonzero node mask, such as 0x2, and false when there is no node.
// setVisible writes either 0 or all 32 bits set.
TEST(Layer, VisibilityIsTheNodeMask) {
  SavingLayer layer;
  layer.setVisible(true);  // no node: nothing happens
  EXPECT_FALSE(layer.isVisible());

  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  layer.setNode(geode);
  EXPECT_TRUE(layer.isVisible());
  layer.setVisible(false);
  EXPECT_EQ(geode->getNodeMask(), 0u);
  EXPECT_FALSE(layer.isVisible());
  layer.setVisible(true);
  EXPECT_EQ(geode->getNodeMask(), 0xFFFFFFFFu);
  geode->setNodeMask(0x2);
  EXPECT_TRUE(layer.isVisible());
}

// Runs twice, once from no state set and once from one already in the transparent bin. In both
// runs, hiding the selection turns blending on and picks the depth-sorted bin; showing it turns
// blending off and returns to the default bin, which inherits its parent's bin details.
TEST(Layer, BlendingFollowsHiddenSelection) {
  struct Case {
    const char* before;
    bool preset;  // state set holding blending and the transparent bin already
  };
  for (const Case& c : {Case{"no state set", false}, Case{"transparent state set", true}}) {
    SCOPED_TRACE(c.before);
    SavingLayer layer;
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    if (c.preset) {
      geode->getOrCreateStateSet()->setMode(GL_BLEND, osg::StateAttribute::ON);
      geode->getOrCreateStateSet()->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    }
    layer.setNode(geode);

    // Hiding must create the state set when the node has none, which the first run checks.
    layer.hideSelectionUpdated(true);
    osg::StateSet* stateSet = geode->getStateSet();
    ASSERT_NE(stateSet, nullptr);
    EXPECT_EQ(stateSet->getMode(GL_BLEND), osg::StateAttribute::ON);
    EXPECT_EQ(stateSet->getRenderingHint(), osg::StateSet::TRANSPARENT_BIN);
    EXPECT_EQ(stateSet->getBinName(), "DepthSortedBin");

    layer.hideSelectionUpdated(false);
    EXPECT_EQ(stateSet->getMode(GL_BLEND), osg::StateAttribute::OFF);
    EXPECT_EQ(stateSet->getRenderingHint(), osg::StateSet::DEFAULT_BIN);
    EXPECT_EQ(stateSet->getRenderBinMode(), osg::StateSet::INHERIT_RENDERBIN_DETAILS);
  }

  // Without a node the call returns quietly.
  SavingLayer nodeless;
  nodeless.hideSelectionUpdated(true);  // nothing to change, no crash
}

// setPolygonMode sets one PolygonMode attribute that covers front and back faces and carries no
// override flags. Later calls change that same attribute object instead of replacing it, and
// without a node a call does nothing.
TEST(Layer, PolygonModeSetsOneAttributeForBothFaces) {
  SavingLayer layer;
  layer.setPolygonMode(osg::PolygonMode::LINE);  // no node: nothing
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  layer.setNode(geode);

  layer.setPolygonMode(osg::PolygonMode::LINE);
  auto* mode = dynamic_cast<osg::PolygonMode*>(geode->getStateSet()->getAttribute(osg::StateAttribute::POLYGONMODE));
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->getMode(osg::PolygonMode::FRONT), osg::PolygonMode::LINE);
  EXPECT_EQ(mode->getMode(osg::PolygonMode::BACK), osg::PolygonMode::LINE);
  EXPECT_EQ(geode->getStateSet()->getAttributePair(osg::StateAttribute::POLYGONMODE)->second,
            osg::StateAttribute::OFF);  // no override flags

  layer.setPolygonMode(osg::PolygonMode::POINT);
  // Pointer equality shows the attribute was changed in place.
  EXPECT_EQ(geode->getStateSet()->getAttribute(osg::StateAttribute::POLYGONMODE), mode);  // reused
  EXPECT_EQ(mode->getMode(osg::PolygonMode::FRONT), osg::PolygonMode::POINT);
  EXPECT_EQ(mode->getMode(osg::PolygonMode::BACK), osg::PolygonMode::POINT);
  EXPECT_EQ(static_cast<int>(osg::PolygonMode::FILL), 6914);
}

// Destroying a layer detaches its node from every group it was added to, here two. The other child
// of the scene stays.
TEST(Layer, DestroyedLayerLeavesAllParents) {
  osg::ref_ptr<osg::Group> scene = new osg::Group;
  osg::ref_ptr<osg::Group> overview = new osg::Group;
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  {
    SavingLayer layer;
    layer.setNode(geode);
    scene->addChild(geode);
    overview->addChild(geode);
    scene->addChild(new osg::Group);  // another layer's node stays
  }
  EXPECT_EQ(scene->getNumChildren(), 1u);
  EXPECT_FALSE(scene->containsNode(geode));
  EXPECT_EQ(overview->getNumChildren(), 0u);
  EXPECT_EQ(geode->getNumParents(), 0u);
}

// getSaveStartPath uses an absolute filename as it is. For a relative or empty filename it uses
// the host's project folder when one is set, and otherwise the host's last-used folder.
TEST_F(LayerSaving, SaveStartPath) {
  struct Case {
    const char* file;
    std::optional<BPath> projectFolder;
    const char* expected;
  };
  const Case cases[] = {
      {"/data/clouds/cloud.ply", BPath("/projects/p1"), "/data/clouds/cloud.ply"},  // absolute file
      {"clouds/cloud.ply", BPath("/projects/p1"), "/projects/p1"},                  // relative: batch folder
      {"clouds/cloud.ply", std::nullopt, "/last/used"},                             // no batch: last folder
      {"", BPath("/projects/p1"), "/projects/p1"},
      {"", std::nullopt, "/last/used"},
  };
  host.folder = "/last/used";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    host.projectFolder = c.projectFolder;
    layer.setFilename(c.file);
    EXPECT_EQ(layer.getSaveStartPath(), BPath(c.expected));
  }
}

// With a filename, saveAs() skips the dialog and calls the offset overload. It passes the file,
// the file's extension in its original case, and the host's current world offset, which is zero
// until one is set. Its result is the writer's result.
TEST_F(LayerSaving, SaveToOwnFileUsesItsExtensionAndTheWorldOffset) {
  layer.setFilename("/data/cloud.PLY");
  EXPECT_TRUE(layer.saveAs());
  host.setOffset(Eigen::Vector3d(500000, 6000000, 40));
  layer.writeSucceeds = false;
  EXPECT_FALSE(layer.saveAs());

  ASSERT_EQ(layer.saveCalls.size(), 2u);
  for (const SavingLayer::SaveCall& call : layer.saveCalls) {
    EXPECT_EQ(call.file, BPath("/data/cloud.PLY"));
    EXPECT_EQ(call.format, ".PLY");  // case kept
    EXPECT_TRUE(call.withOffset);
  }
  EXPECT_EQ(layer.saveCalls[0].offset, Eigen::Vector3d::Zero());  // no offset set
  EXPECT_EQ(layer.saveCalls[1].offset, Eigen::Vector3d(500000, 6000000, 40));
  EXPECT_TRUE(prompts.saveFileRequests.empty());
}

// Without a filename, saveAs() falls back to the dialog titled "Export Layer As". Cancelling it
// writes nothing and returns false.
TEST_F(LayerSaving, SaveWithoutFileOpensTheDialog) {
  prompts.cancelSaveFileName();
  EXPECT_FALSE(layer.saveAs());
  ASSERT_EQ(prompts.saveFileRequests.size(), 1u);
  EXPECT_EQ(prompts.saveFileRequests[0].caption, "Export Layer As");
  EXPECT_TRUE(layer.saveCalls.empty());
}

// The preselected filter is the last save type whose extension equals the filename's, compared
// without regard to letter case. Neither ".pl" nor a name without an extension matches, which
// gives an empty selection. Every save type is offered as a filter in order, and the dialog starts
// at the current filename.
TEST_F(LayerSaving, DialogPreselectsTheLastFilterOfTheStartExtension) {
  struct Case {
    const char* file;
    const char* expected;
  };
  const Case cases[] = {
      {"/data/cloud.ply", "Binary Ply (*.ply)"},  // the last of two entries for .ply
      {"/data/cloud.PLY", "Binary Ply (*.ply)"},  // letter case ignored
      {"/data/cloud.XyZ", "Text xyz (*.xyz)"},
      {"/data/cloud.pl", ""},                     // lengths differ
      {"/data/cloud", ""},
  };
  layer.saveTypes.push_back({"Binary Ply (*.ply)", ".ply"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    layer.setFilename(c.file);
    prompts.cancelSaveFileName();
    EXPECT_FALSE(layer.saveAsk());
    const SaveFileRequest& request = prompts.saveFileRequests.back();
    EXPECT_EQ(request.selectedFilter, c.expected);
    EXPECT_EQ(request.startPath, c.file);
    EXPECT_EQ(request.filters, (QStringList{"Stanford Ply (*.ply)", "Text xyz (*.xyz)", "Wavefront obj (*.obj)",
                                            "Binary Ply (*.ply)"}));
  }
}

// Cancelling logs nothing, leaves the last folder as it was, writes nothing and keeps the layer
// modified.
TEST_F(LayerSaving, CancelledDialogReturnsFalseWithoutMessage) {
  LogCapture log;
  host.folder = "/last/used";
  prompts.cancelSaveFileName();
  EXPECT_FALSE(layer.saveAsk());
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_EQ(host.folder, BPath("/last/used"));
  EXPECT_TRUE(layer.saveCalls.empty());
  EXPECT_TRUE(layer.isModified());
}

// The format is the extension of the chosen filter, not of the typed name, and the name is not
// changed to match it. saveAsk calls the two-argument writer, so no offset is passed.
TEST_F(LayerSaving, FormatComesFromTheChosenFilter) {
  prompts.answerSaveFileName("/out/cloud.ply", "Text xyz (*.xyz)");
  EXPECT_TRUE(layer.saveAsk());
  ASSERT_EQ(layer.saveCalls.size(), 1u);
  EXPECT_EQ(layer.saveCalls[0].file, BPath("/out/cloud.ply"));  // the name as the user left it
  EXPECT_EQ(layer.saveCalls[0].format, ".xyz");
  EXPECT_FALSE(layer.saveCalls[0].withOffset);  // the two-argument form
}

// A successful write makes the new file the layer's file, makes the name the file's leaf, stores
// the file's folder as the last-used folder and adds the file to the recent files.
TEST_F(LayerSaving, SuccessfulSaveTakesTheFileAndAddsARecentFile) {
  layer.setName("Old name");
  prompts.answerSaveFileName("/out/new cloud.obj", "Wavefront obj (*.obj)");
  EXPECT_TRUE(layer.saveAsk());
  EXPECT_EQ(layer.getFilename(), BPath("/out/new cloud.obj"));
  EXPECT_EQ(layer.getName(), "new cloud.obj");
  EXPECT_EQ(host.folder, BPath("/out"));
  EXPECT_EQ(host.recentFiles, QStringList{"/out/new cloud.obj"});
}

// A failed write logs an error with the path quoted and keeps the old filename and name. It adds
// no recent file, but the last folder has already changed. In the logged path each & is doubled
// and the double quote gets a leading &.
TEST_F(LayerSaving, FailedWriteKeepsFileAndNameButNotTheLastFolder) {
  LogCapture log;
  layer.setFilename("relative/old.ply");
  layer.setName("Old name");
  layer.writeSucceeds = false;
  prompts.answerSaveFileName("/out/a\"b&c.ply", "Stanford Ply (*.ply)");
  EXPECT_FALSE(layer.saveAsk());
  EXPECT_EQ(log.lines(), QStringList{"ERROR - saving \"/out/a&\"b&&c.ply\""});
  EXPECT_EQ(layer.getFilename(), BPath("relative/old.ply"));
  EXPECT_EQ(layer.getName(), "Old name");
  EXPECT_EQ(host.folder, BPath("/out"));  // set before the write
  EXPECT_TRUE(host.recentFiles.isEmpty());
}

// A chosen filter that matches no save type logs a warning and then the saving error, and nothing
// is written. The last folder is still updated.
TEST_F(LayerSaving, UnknownFilterIsAnInternalError) {
  LogCapture log;
  prompts.answerSaveFileName("/out/a.las", "Las file (*.las)");
  EXPECT_FALSE(layer.saveAsk());
  EXPECT_EQ(log.lines(), (QStringList{"WARN - Format Las file (*.las) ?? Internal error",
                                      "ERROR - saving \"/out/a.las\""}));
  EXPECT_TRUE(layer.saveCalls.empty());
  EXPECT_EQ(host.folder, BPath("/out"));
}

// askSaveChanges returns true without asking when the layer is unmodified. Otherwise it asks
// Yes/No/Cancel: Yes returns the write's result, No returns true without writing, and Cancel or a
// closed box returns false.
TEST_F(LayerSaving, AskSaveChanges) {
  struct Case {
    const char* name;
    bool modified;
    std::optional<PromptButton> answer;  // none: not asked
    bool writeSucceeds;
    bool expected;
    size_t writes;
  };
  const Case cases[] = {
      {"unmodified", false, std::nullopt, true, true, 0},
      {"yes, written", true, PromptButton::Yes, true, true, 1},
      {"yes, write failed", true, PromptButton::Yes, false, false, 1},
      {"no", true, PromptButton::No, true, true, 0},
      {"cancel", true, PromptButton::Cancel, true, false, 0},
      {"box closed", true, PromptButton::NoButton, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavingLayer closing;
    closing.setFilename("/data/mesh.obj");
    closing.setModified(c.modified);
    closing.writeSucceeds = c.writeSucceeds;
    // Counted before the answer is queued, so each case can check that exactly one question was
    // added, or none.
    const size_t asked = prompts.questions.size();
    if (c.answer) prompts.answerQuestion(*c.answer);
    EXPECT_EQ(closing.askSaveChanges(), c.expected);
    EXPECT_EQ(prompts.questions.size(), asked + (c.answer ? 1 : 0));
    EXPECT_EQ(closing.saveCalls.size(), c.writes);
    // The write goes to the layer's own file, so the format is that file's extension.
    if (c.writes) { EXPECT_EQ(closing.saveCalls[0].format, ".obj"); }
  }
  // The first recorded question comes from "yes, written", since "unmodified" asks nothing. Its
  // text names the layer by the file's leaf.
  const PromptQuestion& question = prompts.questions.at(0);
  EXPECT_EQ(question.title, "Save changes to layer?");
  EXPECT_EQ(question.text, "Save changes to layer: mesh.obj");
  EXPECT_EQ(question.buttons, PromptButton::Yes | PromptButton::No | PromptButton::Cancel);
}

// Answering Yes for a layer without a file leads to the save dialog, and cancelling that dialog
// makes askSaveChanges return false.
TEST_F(LayerSaving, AskSaveChangesWithoutFileOpensTheSaveDialog) {
  prompts.answerQuestion(PromptButton::Yes);
  prompts.cancelSaveFileName();
  EXPECT_FALSE(layer.askSaveChanges());
  EXPECT_EQ(prompts.saveFileRequests.size(), 1u);
}
