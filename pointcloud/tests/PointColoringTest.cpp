/*
 * Checks how a point-cloud layer turns its points into shown colours. It covers the ramp lookup
 * and the fixed colour tables, the colour each point gets per display type ("Color", "Height",
 * "Class"), and the tint laid over selected points. It also covers classifying selected points and
 * selecting by class, both directly and through scripted prompt forms. It ends with the "Color
 * Points Using ..." submenu, whose actions switch the display type. FakeHosts supplies the model
 * and the point-cloud host the layer reports to; selectionChangedCount counts announcements and is
 * read before and after a recolouring.
 */
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "layers/testing/OpaqueColours.h"
#include "pointcloud/ColorTables.h"
#include "pointcloud/LasClassNames.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Points at the given heights, true colour (200, 100, 50, 255).
std::unique_ptr<TestCloud> cloudAtHeights(std::initializer_list<float> heights) {
  // The arguments are true colours on, normals off, the third flag off, and editable. Every point
  // sits at x = y = 0, so only z drives the height ramp.
  auto layer = std::make_unique<TestCloud>(true, false, false, true);
  for (float z : heights) layer->addVertex(osg::Vec3(0, 0, z), false, osg::Vec4ub(200, 100, 50, 255));
  return layer;
}

// The cases read the ramp as x = t * 3 across its four colours, with each channel the sum of two
// separately truncated products. t = 1/6 gives x = 0.5, and 255 * 0.5 truncates to 127 on both
// sides, so green and blue are 127 and alpha is 127 + 127 = 254.
TEST(ColorRampLookup, InterpolatesTruncatingEachProduct) {
  const std::vector<osg::Vec4ub>& ramp = colorRamp();
  struct Case {
    double t;
    osg::Vec4ub expected;
  };
  const Case cases[] = {
      {0.0, kBlue},
      {1.0 / 6.0, {0, 127, 127, 254}},  // halfway blue to green: 127 + 127 alpha
      {1.0 / 3.0, kGreen},
      {2.0 / 3.0, {255, 255, 0, 255}},
      {1.0, kRed},                      // its neighbour, blue, weighs 0
      {-1.0 / 3.0, kGreen},             // mirrored
      {4.0 / 3.0, kBlue},               // wrapped: x = 4 names colour 0 again
      {std::numeric_limits<double>::quiet_NaN(), kBlue},
      {std::numeric_limits<double>::infinity(), kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(colorRampLookup(ramp, c.t), c.expected);
  }
  // An empty ramp yields opaque black, and a one-colour ramp returns that colour whatever t is.
  EXPECT_EQ(colorRampLookup({}, 0.5), osg::Vec4ub(0, 0, 0, 255));
  EXPECT_EQ(colorRampLookup({osg::Vec4ub(1, 2, 3, 4)}, 0.5), osg::Vec4ub(1, 2, 3, 4));
}

// The ramp runs blue, green, yellow, red; the class table has 128 opaque entries and the
// view-count table six.
TEST(ColorTables, RampClassAndViewCountColours) {
  EXPECT_EQ(colorRamp(), (std::vector<osg::Vec4ub>{kBlue, kGreen, {255, 255, 0, 255}, kRed}));
  ASSERT_EQ(classColors().size(), 128u);
  for (const osg::Vec4ub& c : classColors()) EXPECT_EQ(c.a(), 255);
  EXPECT_EQ(&classColors(), &classColors());  // drawn once per run
  EXPECT_EQ(viewCountColors().size(), 6u);
  EXPECT_EQ(viewCountColors()[3], osg::Vec4ub(255, 255, 0, 255));
}

// Index equals class code, so codes 0 to 17 each have a name.
TEST(LasClassNames, EighteenNamesByCode) {
  const std::vector<std::string>& names = lasClassNames();
  ASSERT_EQ(names.size(), 18u);
  EXPECT_EQ(names[0], "never classified");
  EXPECT_EQ(names[2], "ground");
  EXPECT_EQ(names[14], "write conductor");
  EXPECT_EQ(names[17], "bridge deck");
}

// The shown colour of each point for each display type and selection.
TEST(PointColoring, DisplayedColours) {
  struct Case {
    const char* name;
    const char* displayType;
    std::initializer_list<float> heights;
    std::vector<size_t> selected;
    std::vector<osg::Vec4ub> expected;
  };
  // Selecting a true colour tints it to ((r + 255) / 2, g / 2, b / 2, 255), so (200, 100, 50)
  // shows as (227, 50, 25, 255). Heights 0, 5, 10, 30 span 30 and give t = 0, 1/6, 1/3, 1. Names
  // match case-sensitively, so "height" falls back to true colours.
  const Case cases[] = {
      {"never set: true colours", "", {0, 1}, {}, {{200, 100, 50, 255}, {200, 100, 50, 255}}},
      {"true colour selected", "Color", {0, 1}, {1}, {{200, 100, 50, 255}, {227, 50, 25, 255}}},
      {"other names show true colours", "height", {0, 30}, {}, {{200, 100, 50, 255}, {200, 100, 50, 255}}},
      {"height ramp", "Height", {0, 5, 10, 30}, {}, {kBlue, {0, 127, 127, 254}, kGreen, kRed}},
      {"height all level: blue", "Height", {7, 7}, {}, {kBlue, kBlue}},
      {"height selected lowest: tinted twice", "Height", {0, 30}, {0}, {{191, 0, 63, 255}, kRed}},
      {"class without attribute: true colours", "Class", {0}, {}, {{200, 100, 50, 255}}},
  };
  // A selected ramp colour is tinted twice. Blue halves to (0, 0, 127, 127), red then gains 128,
  // and the true-colour tint gives (191, 0, 63, 255).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHosts hosts;
    auto layer = cloudAtHeights(c.heights);
    for (size_t i : c.selected) layer->selectOne(i);
    layer->setDisplayTypeRaw(c.displayType);
    // Read after the display type is stored, so only the updateDisplayedColors call below is
    // counted; each recolouring must announce exactly once.
    const int announcements = hosts.model.selectionChangedCount;
    // Cleared first, so the check at the end shows that recolouring leaves the layer unmodified.
    layer->setModified(false);
    layer->updateDisplayedColors();
    EXPECT_EQ(shownColorsOf(*layer), c.expected);
    EXPECT_EQ(hosts.model.selectionChangedCount, announcements + 1);
    EXPECT_FALSE(layer->isModified());  // colours shown are not data
  }
}

// The height colouring of a large cloud (run in chunks, two points at a
// time) equals the ramp lookup of each point with the selection rules.
TEST(PointColoring, LargeHeightColouringEqualsThePointByPointRule) {
  FakeHosts hosts;
  TestCloud layer(true, false, false, true);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> z(-37.5f, 112.25f);
  const size_t count = 200001;
  std::vector<bool> selected(count);
  for (size_t i = 0; i < count; ++i) {
    // Every thousandth point sits exactly at the top, so t = 1 occurs often and must give red,
    // with its blue neighbour weighing nothing.
    const float height = i % 1000 == 0 ? 112.25f : z(random);  // the top reached exactly, often
    selected[i] = random() % 10 == 0;
    layer.addVertex(osg::Vec3(0, 0, height), false, osg::Vec4ub(1, 2, 3, 255));
  }
  (*layer.getVertices())[5].z() = std::numeric_limits<float>::quiet_NaN();  // not the first: passed over
  layer.setSelection(selected);
  // setDisplayType recolours by itself; no updateDisplayedColors call follows before the colours
  // are read.
  layer.setDisplayType("Height");

  // NaN compares false both ways, so it never replaces low or high; only point 0 could seed them,
  // and it is finite. The NaN point's t is NaN, which the lookup maps to blue.
  float low = (*layer.getVertices())[0].z(), high = low;
  for (const osg::Vec3& v : *layer.getVertices()) {
    if (v.z() < low) low = v.z();
    if (v.z() > high) high = v.z();
  }
  // Computed in double, like the t the lookup receives.
  const double range = double(high) - double(low);
  const std::vector<osg::Vec4ub> shown = shownColorsOf(layer);
  for (size_t i = 0; i < count; ++i) {
    osg::Vec4ub expected = colorRampLookup(colorRamp(), (double((*layer.getVertices())[i].z()) - low) / range);
    if (selected[i]) {
      // Green (0, 255, 0, 255) halves to (0, 127, 0, 127), red + 128 gives 128, and the
      // true-colour tint then gives (191, 63, 0, 255). A halved channel is at most 127, so adding
      // 128 stays within a byte.
      for (int c = 0; c < 4; ++c) expected[c] = static_cast<unsigned char>(expected[c] * 0.5f);
      expected[0] = static_cast<unsigned char>(expected[0] + 128);
      expected.set(static_cast<unsigned char>((expected[0] + 255) / 2), expected[1] / 2, expected[2] / 2, 255);
    }
    // ASSERT stops at the first mismatch, so a wrong rule reports one point rather than thousands.
    ASSERT_EQ(shown[i], expected) << "point " << i;
  }
}

TEST(PointColoring, WithoutTrueColours) {
  FakeHosts hosts;
  auto layer = cloudAtHeights({0, 1});
  // With no true colours, unselected points show transparent black. Selected point 1 gets the tint
  // (0 + 255) / 2 = 127 red with alpha 255, and selectOne alone recolours.
  layer->dropTrueColors();
  layer->selectOne(1);
  EXPECT_EQ(shownColorsOf(*layer), (std::vector<osg::Vec4ub>{{0, 0, 0, 0}, {127, 0, 0, 255}}));
}

TEST(PointColoring, ClassColours) {
  FakeHosts hosts;
  LogCapture log;
  auto layer = cloudAtHeights({0, 0, 0});
  auto classes = MyDynamicTypes::makeDynamicVector();
  // Code 130 shows table entry 2, because codes wrap modulo the 128-entry table.
  classes->assign({130, 2, 7});
  layer->addVertexAttribute("Class", classes);
  // Logs the name at INFO and recolours without an explicit update.
  layer->setDisplayType("Class");
  EXPECT_TRUE(log.contains("INFO - setDisplayType: Class"));
  const std::vector<osg::Vec4ub>& table = classColors();
  EXPECT_EQ(shownColorsOf(*layer), (std::vector<osg::Vec4ub>{table[2], table[2], table[7]}));

  // An attribute of the wrong length: ERROR, colours and announcements stay.
  const std::vector<osg::Vec4ub> before = shownColorsOf(*layer);
  // Four class entries against three vertices: the update logs both sizes at ERROR, keeps the
  // previous colours and does not announce.
  classes->push_back(1);
  const int announcements = hosts.model.selectionChangedCount;
  layer->updateDisplayedColors();
  EXPECT_TRUE(log.contains("ERROR - classVec->size() != a->size(). 4 vs 3"));
  EXPECT_EQ(shownColorsOf(*layer), before);
  EXPECT_EQ(hosts.model.selectionChangedCount, announcements);
}

TEST(PointColoring, SelectByClassificationAddsToTheSelection) {
  FakeHosts hosts;
  // Positional initialisation of CloudOptions fills colors, normals, texCoords and classes, so the
  // "Class" attribute is built.
  auto layer = makeCloud(8, {true, false, false, true});  // classes 0 1 2 3 0 1 2 3
  layer->selectOne(0);
  // Point 0 (class 0) stays selected, so selection by class adds points 2 and 6 rather than
  // replacing the selection.
  layer->selectByClassification(2);
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{true, false, true, false, false, false, true, false}));

  // Without "Class": nothing, not even a recolouring.
  auto plain = makeCloud(3);
  // plain has no "Class" attribute, so the call must neither select nor announce.
  const int announcements = hosts.model.selectionChangedCount;
  plain->selectByClassification(2);
  EXPECT_EQ(plain->getSelection(), std::vector<bool>(3, false));
  EXPECT_EQ(hosts.model.selectionChangedCount, announcements);
}

TEST(PointColoring, ClassifySelectedPoints) {
  FakeHosts hosts;
  LogCapture log;
  // Without a "Class" attribute, classifying creates one, with 0 for unselected points, and marks
  // the layer modified.
  auto layer = makeCloud(3);
  layer->selectOne(1);
  layer->setModified(false);
  layer->classifySelectedPoints(6);
  EXPECT_TRUE(log.contains("INFO - classifySelectedPoints"));
  ASSERT_NE(layer->getVertexAttributeVector("Class"), nullptr);
  EXPECT_EQ(*layer->getVertexAttributeVector("Class"), (std::vector<unsigned char>{0, 6, 0}));
  EXPECT_TRUE(layer->isModified());

  // In "Class" display the colours follow; codes are stored modulo 256.
  layer->setDisplayTypeRaw("Class");
  // 258 is stored as 2 (258 mod 256); in "Class" display the colours are rebuilt, and point 0
  // shows table entry 0.
  layer->classifySelectedPoints(258);
  EXPECT_EQ(*layer->getVertexAttributeVector("Class"), (std::vector<unsigned char>{0, 2, 0}));
  EXPECT_EQ(shownColorsOf(*layer)[0], classColors()[0]);

  // Attribute and selection of different lengths: ERROR, nothing changes.
  layer->getVertexAttributeVector("Class")->push_back(9);
  layer->classifySelectedPoints(4);
  EXPECT_TRUE(log.contains("ERROR - mSelection.size() != classVec->size()"));
  EXPECT_EQ(*layer->getVertexAttributeVector("Class"), (std::vector<unsigned char>{0, 2, 0, 9}));

  // A "Class" of another element type is not replaced.
  auto floats = makeCloud(2);
  // An empty float attribute already named "Class" is kept; classifying only logs that it cannot
  // create the field.
  floats->addVertexAttribute("Class", std::make_shared<MyDynamicTypes::DynamicVectorTemplate<float>>());
  floats->classifySelectedPoints(1);
  EXPECT_TRUE(log.contains("INFO - Can not create 'Class' field"));
}

TEST(PointColoring, ClassFormsAskAndCancelChangesNothing) {
  FakeHosts hosts;
  ScriptedPromptService prompts;
  LogCapture log;
  auto layer = makeCloud(4, {true, false, false, true});  // classes 0 1 2 3
  layer->selectOne(3);

  // Each prompts call scripts the answer to the next form the layer shows.
  prompts.cancelForm();
  // The argument-less overload asks for the class through a form; cancelling leaves every class
  // unchanged.
  layer->classifySelectedPoints();
  EXPECT_EQ(*layer->getVertexAttributeVector("Class"), (std::vector<unsigned char>{0, 1, 2, 3}));
  ASSERT_EQ(prompts.forms.size(), 1u);
  EXPECT_EQ(prompts.forms[0].title(), "Classify selected points");
  EXPECT_FALSE(prompts.forms[0].onMainWindow());
  const PromptForm::Row* row = prompts.forms[0].findRow(PromptForm::RowKind::ComboBox, "Class");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->items.size(), 18);
  // Index 2 is preselected, which the name table lists as "ground".
  EXPECT_EQ(row->currentIndex, 2);  // ground

  prompts.answerForm([](PromptForm& form) {
    // Picking index 5 and accepting writes code 5 to selected point 3.
    form.findRow(PromptForm::RowKind::ComboBox, "Class")->currentIndex = 5;
    return true;
  });
  layer->classifySelectedPoints();
  EXPECT_EQ(*layer->getVertexAttributeVector("Class"), (std::vector<unsigned char>{0, 1, 2, 5}));

  prompts.cancelForm();
  layer->selectByClassification();
  EXPECT_EQ(prompts.forms.back().title(), "Select points by classification");
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{false, false, false, true}));
  EXPECT_TRUE(log.contains("INFO - selectByClassification"));

  // Accepting the preselected index 2 adds point 2, the only class-2 point, to the existing
  // selection of point 3.
  prompts.acceptForm();  // ground preselected
  layer->selectByClassification();
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{false, false, true, true}));
}

TEST(PointColoring, MenuSwitchesTheDisplayType) {
  FakeHosts hosts;
  FakePointCloudHost& shell = hosts.pointCloud;
  QMenu* menu = shell.menuToken();
  auto layer = cloudAtHeights({0, 30});

  // Without a "Class" attribute, only "Color" and "Height" are offered.
  layer->addLayerActions(menu);
  ASSERT_EQ(shell.submenus.size(), 1u);
  EXPECT_EQ(shell.submenus[0].parent, menu);
  EXPECT_EQ(shell.submenus[0].title, "Color Points Using ...");
  QMenu* submenu = shell.submenus[0].menu;
  EXPECT_EQ(shell.actionTexts(submenu), (std::vector<QString>{"Color", "Height"}));
  // Each recorded action is a child of the layer, wired to callSlot, with its tooltip equal to its
  // text.
  for (const FakePointCloudHost::Action& action : shell.actions) {
    EXPECT_EQ(action.action->parent(), layer.get());
    EXPECT_EQ(action.tip, action.text);
    EXPECT_EQ(action.slot, SLOT(callSlot()));
  }

  // trigger indexes all actions recorded so far, in creation order.
  ASSERT_TRUE(shell.trigger(1));  // "Height"
  EXPECT_EQ(layer->getDisplayType(), "Height");
  EXPECT_EQ(shownColorsOf(*layer), (std::vector<osg::Vec4ub>{kBlue, kRed}));
  ASSERT_TRUE(shell.trigger(0));  // "Color"
  EXPECT_EQ(layer->getDisplayType(), "Color");
  EXPECT_EQ(shownColorsOf(*layer)[0], osg::Vec4ub(200, 100, 50, 255));

  // With classes the menu offers them between the two.
  layer->addVertexAttribute("Class", MyDynamicTypes::makeDynamicVector());
  layer->addLayerActions(menu);
  QMenu* classMenu = shell.submenus.back().menu;
  EXPECT_EQ(shell.actionTexts(classMenu), (std::vector<QString>{"Color", "Classification", "Height"}));
  // The first menu made actions 0 and 1 and the second made 2 to 4, so index 3 is
  // "Classification", which sets display type "Class".
  ASSERT_TRUE(shell.trigger(3));
  EXPECT_EQ(layer->getDisplayType(), "Class");

  // The callers go with their actions, which go with the layer.
  layer.reset();
  for (const FakePointCloudHost::Action& action : shell.actions) {
    EXPECT_TRUE(action.action.isNull());
    EXPECT_TRUE(action.receiver.isNull());
  }

  // Without a host nothing is made.
  auto other = cloudAtHeights({0});
  // With no host, addLayerActions makes no submenu, so the count stays at the two above; the host
  // is restored right after.
  setPointCloudHost(nullptr);
  other->addLayerActions(menu);
  setPointCloudHost(&shell);
  EXPECT_EQ(shell.submenus.size(), 2u);
}

}  // namespace
