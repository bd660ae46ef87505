/*
 * Checks that LayerAxis loads its scene model from a given file and that its visibility follows
 * the SignaledBool it is handed. The model is either a one-line ASCII scene written into a
 * temporary folder, a path that does not exist, or the axes model in the source tree. Each axis
 * object takes a pointer to the flag, so the flag is declared first and outlives it.
 */
#include "layers/LayerAxis.h"

#include "core/SignaledValues.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Geometry>

namespace {

// One red line along x, as an ASCII scene file.
const char* const kOneLine = R"(#Ascii Scene
#Version 161
#Generator OpenSceneGraph 3.6.5

osg::Geode {
  UniqueID 1
  Drawables 1 {
    osg::Geometry {
      UniqueID 2
      PrimitiveSetList 1 {
        osg::DrawArrays {
          UniqueID 3
          Mode LINES
          Count 2
        }
      }
      VertexArray TRUE {
        osg::Vec3Array {
          UniqueID 4
          Binding BIND_PER_VERTEX
          vector 2 {
            0 0 0
            1 0 0
          }
        }
      }
      ColorArray TRUE {
        osg::Vec4Array {
          UniqueID 5
          Binding BIND_PER_VERTEX
          vector 2 {
            1 0 0 1
            1 0 0 1
          }
        }
      }
    }
  }
}
)";

// TempFolderTest provides write(), which puts text in a file of the temporary folder and returns
// its path, and path(), which only builds a path there.
class LayerAxisFiles : public TempFolderTest {};

}  // namespace

TEST_F(LayerAxisFiles, FollowsTheShowSetting) {
  const BPath model = write("axes.osgt", kOneLine);
  // Both starting values are tried, since the layer has to read the flag at construction and then
  // track later changes.
  for (bool shownAtStart : {true, false}) {
    SCOPED_TRACE(shownAtStart);
    SignaledBool show(shownAtStart);
    LayerAxis axis(&show, model);
    ASSERT_NE(axis.getNode(), nullptr);
    ASSERT_NE(axis.getNode()->asGeode(), nullptr);
    EXPECT_EQ(axis.isVisible(), shownAtStart);
    EXPECT_TRUE(axis.isModified());  // never saved

    // Visibility follows each set() of the flag, back and forth.
    show.set(!shownAtStart);
    EXPECT_EQ(axis.isVisible(), !shownAtStart);
    show.set(shownAtStart);
    EXPECT_EQ(axis.isVisible(), shownAtStart);
  }
}

// With no file, no node is made, the layer stays hidden whatever the flag does, and a warning
// names the path.
TEST_F(LayerAxisFiles, MissingModelLeavesItWithoutNode) {
  LogCapture log;
  SignaledBool show(true);
  LayerAxis axis(&show, path("missing.osgt"));
  EXPECT_EQ(axis.getNode(), nullptr);
  EXPECT_FALSE(axis.isVisible());
  show.set(false);
  show.set(true);
  EXPECT_FALSE(axis.isVisible());
  EXPECT_TRUE(log.containsPart("WARN - Can not read the axis model \""));
}

// The shipped axes model must be one geode whose first drawable is a single GL_LINES set of six
// vertices with per-vertex colours.
TEST(LayerAxis, ShippedModelHasThreeColouredAxes) {
  SignaledBool show(true);
  LayerAxis axis(&show, BPath(PELIMBRA_SOURCE_DIR) / "data" / "axes.osgt");
  ASSERT_NE(axis.getNode(), nullptr);
  const osg::Geode* geode = axis.getNode()->asGeode();
  ASSERT_NE(geode, nullptr);
  const osg::Geometry* geometry = geode->getDrawable(0)->asGeometry();
  ASSERT_NE(geometry, nullptr);
  const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
  const auto* colors = dynamic_cast<const osg::Vec4Array*>(geometry->getColorArray());
  ASSERT_NE(vertices, nullptr);
  ASSERT_NE(colors, nullptr);
  ASSERT_EQ(vertices->size(), 6u);
  ASSERT_EQ(colors->size(), 6u);
  ASSERT_EQ(geometry->getNumPrimitiveSets(), 1u);
  EXPECT_EQ(geometry->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_LINES));
  // Axis i uses vertices 2i and 2i+1. It starts at the origin, its direction has a positive
  // component along axis i, and its length equals that component, so it has none along the other
  // two axes.
  for (int axisIndex = 0; axisIndex < 3; ++axisIndex) {
    SCOPED_TRACE(axisIndex);
    const osg::Vec3 start = (*vertices)[2 * axisIndex];
    const osg::Vec3 end = (*vertices)[2 * axisIndex + 1];
    EXPECT_EQ(start, osg::Vec3(0, 0, 0));
    osg::Vec3 direction;
    direction[axisIndex] = 1;
    EXPECT_GT((end - start) * direction, 0.f);
    EXPECT_FLOAT_EQ((end - start).length(), (end - start) * direction);
    osg::Vec4 color(0, 0, 0, 1);
    color[axisIndex] = 1;  // x red, y green, z blue
    EXPECT_EQ((*colors)[2 * axisIndex], color);
    EXPECT_EQ((*colors)[2 * axisIndex + 1], color);
  }
}
