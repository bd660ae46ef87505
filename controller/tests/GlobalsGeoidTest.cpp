// The controller's geoid, coordinate-system and local-frame commands: the
// geoid model chosen from the bin folder's grids, the separation asked at a
// point, the coordinate-system chooser, and a camera-cloud layer's GPS log
// turned into a local cartesian frame.
#include "EditingCommandTestSupport.h"

#include "georef/CurrentGeoidModel.h"
#include "georef/LocalCartesianFrame.h"
#include "georef/NavigationLogGps.h"
#include "georef/UtmFrame.h"
#include "georef/tests/GeoidTestGrid.h"
#include "layers/results/LayerCameraCloud.h"

#include <GeographicLib/LocalCartesian.hpp>

#include <QMetaObject>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Chooses the item `index` of the form's "Model" row and accepts.
ScriptedPromptService::FormAnswer chooseModel(int index) {
  return [index](PromptForm& form) {
    form.findRow(PromptForm::RowKind::ComboBox, "Model")->currentIndex = index;
    return true;
  };
}

// Enters a latitude and longitude and accepts.
ScriptedPromptService::FormAnswer enterPosition(double latitudeDeg, double longitudeDeg) {
  return [=](PromptForm& form) {
    form.findRow(PromptForm::RowKind::Double, "Latitude")->doubleValue = latitudeDeg;
    form.findRow(PromptForm::RowKind::Double, "Longitude")->doubleValue = longitudeDeg;
    return true;
  };
}

class GlobalsGeoid : public EditingCommandTest {
 protected:
  // The holder is program-wide: every test starts and ends without a model.
  void SetUp() override {
    EditingCommandTest::SetUp();
    currentGeoidModel().set(nullptr);
    log.clear();  // the controller's start
  }
  void TearDown() override {
    currentGeoidModel().set(nullptr);
    EditingCommandTest::TearDown();
  }

  void run(const char* command) { ASSERT_TRUE(QMetaObject::invokeMethod(g, command)) << command; }

  // The synthetic grid as the New Zealand model's file in the bin folder:
  // 10 + row + 2 column from -40 south, 173 east, 30' apart.
  void installNewZealandGrid() {
    const BPath folder = g->binPath / "geoids" / "NewZealand";
    std::filesystem::create_directories(folder);
    writeTestSidGrid(folder, "nzgeoid09.sid");
  }
};

TEST_F(GlobalsGeoid, TheNewZealandGridGivesItsValue) {
  installNewZealandGrid();
  prompts.answerForm(chooseModel(2));
  run("setCurrentGeoidModel");
  ASSERT_EQ(prompts.forms.size(), 1u);
  const PromptForm& form = prompts.forms[0];
  EXPECT_EQ(form.title(), "Set Geoid Model");
  EXPECT_FALSE(form.onMainWindow());
  ASSERT_EQ(form.rows().size(), 1u);
  EXPECT_EQ(form.rows()[0].name, "Model");
  EXPECT_EQ(form.rows()[0].items,
            (QStringList{"Worldwide Geoid (EGM96-5)", "Australia Vertical Datum (AUSGeoid09)",
                         "New Zealand Vertical Datum (NZGeoid2009)"}));
  EXPECT_EQ(form.rows()[0].currentIndex, 0);
  ASSERT_TRUE(currentGeoidModel().get());

  // Row 2, column 2 of the grid: 10 + 2 + 4.
  prompts.answerForm(enterPosition(-41, 174));
  run("getGeiodElipsoidSeparation");
  ASSERT_EQ(prompts.forms.size(), 2u);
  const PromptForm& ask = prompts.forms[1];
  EXPECT_EQ(ask.title(), "Get Geoid Elipsoid Separation");
  EXPECT_FALSE(ask.onMainWindow());
  ASSERT_EQ(ask.rows().size(), 2u);
  EXPECT_EQ(ask.rows()[0].name, "Latitude");
  EXPECT_EQ(ask.rows()[0].doubleValue, 0);
  EXPECT_EQ(ask.rows()[1].name, "Longitude");
  EXPECT_EQ(ask.rows()[1].doubleValue, 0);
  EXPECT_TRUE(log.contains("INFO - Geoid Height = 16"));

  // 0, 0 lies outside the grid: 0.
  log.clear();
  prompts.acceptForm();
  run("getGeiodElipsoidSeparation");
  EXPECT_TRUE(log.contains("INFO - Geoid Height = 0"));

  // Cancelled: nothing logged.
  log.clear();
  prompts.cancelForm();
  run("getGeiodElipsoidSeparation");
  EXPECT_FALSE(log.containsPart("Geoid Height"));
}

TEST_F(GlobalsGeoid, AModelThatCannotBeMadeKeepsThePreviousOne) {
  const auto previous = std::make_shared<ConstantGeoid>(3.25);
  currentGeoidModel().set(previous);
  struct Case {
    const char* what;
    std::function<void(ScriptedPromptService&)> script;
    const char* logged;  // part of a line
  };
  const Case cases[] = {
      {"cancelled", [](ScriptedPromptService& p) { p.cancelForm(); }, nullptr},
      {"no EGM96 grid", [](ScriptedPromptService& p) { p.answerForm(chooseModel(0)); }, "ERROR - Can not load file"},
      {"no New Zealand grid", [](ScriptedPromptService& p) { p.answerForm(chooseModel(2)); },
       "ERROR - Can not load file"},
      {"no Australian grid exists", [](ScriptedPromptService& p) { p.answerForm(chooseModel(1)); },
       "WARN - No geoid grid for Australia Vertical Datum (AUSGeoid09)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    c.script(prompts);
    run("setCurrentGeoidModel");
    EXPECT_EQ(currentGeoidModel().get(), previous);
    if (c.logged) {
      EXPECT_TRUE(log.containsPart(c.logged));
    } else {
      EXPECT_TRUE(log.lines().isEmpty());
    }
  }
  // The kept model answers: 0, 0 accepted gives its value there.
  log.clear();
  prompts.acceptForm();
  run("getGeiodElipsoidSeparation");
  EXPECT_TRUE(log.contains("INFO - Geoid Height = 3.25"));
  EXPECT_EQ(prompts.forms.size(), 5u);  // no model question: one is set
}

TEST_F(GlobalsGeoid, WithoutAModelTheModelIsAskedFirst) {
  // Cancelled: no model, so no data.
  prompts.cancelForm();
  run("getGeiodElipsoidSeparation");
  ASSERT_EQ(prompts.forms.size(), 1u);
  EXPECT_EQ(prompts.forms[0].title(), "Set Geoid Model");
  EXPECT_EQ(log.lines(), QStringList{"WARN - No geoid data found"});

  // Chosen: the separation is asked next.
  installNewZealandGrid();
  prompts.answerForm(chooseModel(2));
  prompts.answerForm(enterPosition(-40.5, 173.5));
  run("getGeiodElipsoidSeparation");
  ASSERT_EQ(prompts.forms.size(), 3u);
  EXPECT_EQ(prompts.forms[2].title(), "Get Geoid Elipsoid Separation");
  EXPECT_TRUE(log.contains("INFO - Geoid Height = 13"));
}

TEST_F(GlobalsGeoid, TheCoordinateSystemChooserIsShownAndChangesNothing) {
  prompts.answerCoordinateSystem("GEOGCS[\"WGS 84\"]");
  run("setCurrentCRS");
  prompts.cancelCoordinateSystem();
  run("setCurrentCRS");
  ASSERT_EQ(prompts.crsRequests.size(), 2u);
  EXPECT_TRUE(prompts.crsRequests[0].title.isEmpty());  // the chooser's own title
  EXPECT_EQ(currentGeoidModel().get(), nullptr);
  EXPECT_TRUE(g->layers.empty());
}

class GlobalsLocalCartesian : public GlobalsGeoid {
 protected:
  // A current camera-cloud layer with a GPS log of three positions near
  // Wellington in UTM zone 60 south.
  void SetUp() override {
    GlobalsGeoid::SetUp();
    log_ = std::make_shared<NavigationLogGps>();
    log_->frame = std::make_shared<UtmFrame>(60, false);
    for (const Eigen::Vector3d& p : {Eigen::Vector3d(313000, 5427000, 100), Eigen::Vector3d(313500, 5427200, 120),
                                     Eigen::Vector3d(312800, 5428100, 90)})
      log_->addEntry(p, BPath(), unsetPositionError);
    layer_ = g->createCameraCloudLayer("GPS layer", true, true);
    layer_->setLayerGpsArray(log_);
  }

  std::shared_ptr<NavigationLogGps> log_;
  std::shared_ptr<LayerCameraCloud> layer_;
};

TEST_F(GlobalsLocalCartesian, PositionsBecomeEastNorthUpAroundTheWorldOffset) {
  const Eigen::Vector3d origin(313200, 5427500, 0);
  g->setGlobalOffset(origin);
  const std::vector<Eigen::Vector3d> utm = log_->positions;
  const Eigen::Vector3d originGeodetic = log_->frame->toGeodetic(origin);
  const GeographicLib::LocalCartesian reference(originGeodetic.y(), originGeodetic.x(), originGeodetic.z());

  run("convertCurrentLayerToLocalCartesian");
  EXPECT_TRUE(log.contains("INFO - Converted Layer to Local Cartesian"));
  ASSERT_TRUE(std::dynamic_pointer_cast<LocalCartesianFrame>(log_->frame));
  ASSERT_EQ(layer_->getNavigationLog(), log_);
  ASSERT_EQ(log_->positions.size(), utm.size());
  ASSERT_EQ(layer_->getVertices()->size(), utm.size());
  for (size_t i = 0; i < utm.size(); ++i) {
    SCOPED_TRACE(i);
    const Eigen::Vector3d geodetic = UtmFrame(60, false).toGeodetic(utm[i]);
    double east = 0, north = 0, up = 0;
    reference.Forward(geodetic.y(), geodetic.x(), geodetic.z(), east, north, up);
    const Eigen::Vector3d expected = origin + Eigen::Vector3d(east, north, up);
    EXPECT_NEAR((log_->positions[i] - expected).norm(), 0, 1e-6);
    // The layer was rebuilt from the converted log (relative to the offset).
    const osg::Vec3 vertex = (*layer_->getVertices())[i];
    EXPECT_NEAR(vertex.x(), east, 1e-3);
    EXPECT_NEAR(vertex.y(), north, 1e-3);
    EXPECT_NEAR(vertex.z(), up, 1e-3);
  }

  // Again: the frame is local cartesian already; nothing moves.
  const std::vector<Eigen::Vector3d> converted = log_->positions;
  const std::vector<osg::Vec3> vertices = verticesOf(*layer_);
  log.clear();
  run("convertCurrentLayerToLocalCartesian");
  EXPECT_TRUE(log.contains("INFO - Converted Layer to Local Cartesian"));
  EXPECT_EQ(log_->positions, converted);
  EXPECT_EQ(verticesOf(*layer_), vertices);
}

TEST_F(GlobalsLocalCartesian, OnlyACameraCloudWithAGpsLogIsConverted) {
  // A log without a frame: no line, the layer rebuilt all the same.
  log_->frame = nullptr;
  const std::vector<Eigen::Vector3d> before = log_->positions;
  run("convertCurrentLayerToLocalCartesian");
  EXPECT_FALSE(log.containsPart("Converted Layer"));
  EXPECT_EQ(log_->positions, before);

  // Another kind of layer, and none: nothing.
  listLayers({makeCloud({osg::Vec3(1, 2, 3)}, "cloud")}, 1);
  run("convertCurrentLayerToLocalCartesian");
  g->currentLayerIndex = -1;
  run("convertCurrentLayerToLocalCartesian");
  EXPECT_FALSE(log.containsPart("Convert"));
}

}  // namespace
