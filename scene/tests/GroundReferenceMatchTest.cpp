#include "scene/Scene.h"

#include "core/testing/LogCapture.h"

#include <gtest/gtest.h>
#include <osg/Array>

#include <cmath>
#include <vector>

namespace {

Scene sceneWithTiePoints(const std::vector<Eigen::Vector3d>& positions) {
  Scene scene;
  for (const Eigen::Vector3d& position : positions) {
    TiePoint point;
    point.position = position;
    scene.tiePoints().push_back(point);
  }
  return scene;
}

osg::ref_ptr<osg::Vec3Array> vertices(const std::vector<osg::Vec3>& points) {
  return new osg::Vec3Array(points.begin(), points.end());
}

}  // namespace

TEST(GroundReferenceMatch, PairsTiePointsWithTheReferenceBelowThem) {
  struct Case {
    const char* name;
    std::vector<osg::Vec3> reference;
    std::vector<Eigen::Vector3d> tiePoints;
    Eigen::Vector3d offset;  // NaN x: none given
    std::vector<floatIntPair> expected;
  };
  const double none = std::nan("");
  const Case cases[] = {
      {"2.0 away (squared 4.0) is matched", {{0, 0, 13}}, {{2, 0, 10}}, {none, 0, 0}, {{3.0f, 0}}},
      {"2.5 away (squared 6.25) is not", {{0, 0, 13}}, {{0, 2.5, 10}}, {none, 0, 0}, {}},
      {"two under one vertex, the first nearer", {{0, 0, 13}}, {{0.5, 0, 10}, {1, 0, 12}}, {none, 0, 0}, {{2.0f, 0}}},
      {"two under one vertex, the second nearer", {{0, 0, 13}}, {{1, 0, 10}, {0, 0.5, 12}}, {none, 0, 0}, {{2.0f, 1}}},
      {"equally near: the first carries it", {{0, 0, 13}}, {{1, 0, 10}, {0, -1, 12}}, {none, 0, 0}, {{2.0f, 0}}},
      {"a vertex without tie points adds nothing",
       {{0, 0, 13}, {100, 100, 0}, {10, 0, 4}},
       {{0, 0, 11}, {10.5, 0, 5}},
       {none, 0, 0},
       {{2.0f, 0}, {-1.0f, 1}}},
      {"each tie point joins its nearest vertex only", {{0, 0, 13}, {3, 0, 20}}, {{1, 0, 10}, {2, 0, 18}}, {none, 0, 0},
       {{3.0f, 0}, {2.0f, 1}}},
      {"offset (1, 2, 3): compared as shifted by (-1, -2, -3)", {{0, 0, 13}}, {{1, 2, 13}, {1, 4.5, 3}}, {1, 2, 3},
       {{3.0f, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene scene = sceneWithTiePoints(c.tiePoints);
    const osg::ref_ptr<osg::Vec3Array> reference = vertices(c.reference);
    std::vector<floatIntPair> output{{99.0f, 99}};  // appended to, not replaced
    const Eigen::Vector3d* offset = std::isnan(c.offset.x()) ? nullptr : &c.offset;
    ASSERT_TRUE(scene.updateGroundReferenceMatch(reference.get(), output, 5.0, offset));
    std::vector<floatIntPair> expected{{99.0f, 99}};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(output, expected);
  }
}

TEST(GroundReferenceMatch, LogsCountsAndTheMeanOfTheDifferencesProduced) {
  const Scene scene = sceneWithTiePoints({{0, 0, 11}, {10.5, 0, 5}, {50, 50, 0}});
  const osg::ref_ptr<osg::Vec3Array> reference = vertices({{0, 0, 13}, {100, 100, 0}, {10, 0, 4}});
  std::vector<floatIntPair> output;
  LogCapture log;
  ASSERT_TRUE(scene.updateGroundReferenceMatch(reference.get(), output, 5.0, nullptr));
  EXPECT_EQ(log.lines(), QStringList({"INFO - refVertexArray->size() == 3", "INFO - count = 3",
                                      "INFO - Avg height diff = 0.5"}));

  log.clear();
  output.clear();
  const Scene far = sceneWithTiePoints({{50, 50, 0}});
  ASSERT_TRUE(far.updateGroundReferenceMatch(reference.get(), output, 5.0, nullptr));
  EXPECT_TRUE(output.empty());
  EXPECT_TRUE(log.contains("INFO - Avg height diff = 0"));
}

TEST(GroundReferenceMatch, NoReferenceVerticesGiveFalseAndNothing) {
  const Scene scene = sceneWithTiePoints({{0, 0, 11}});
  std::vector<floatIntPair> output{{1.0f, 2}};
  const osg::ref_ptr<osg::Vec3Array> empty = new osg::Vec3Array;
  LogCapture log;
  EXPECT_FALSE(scene.updateGroundReferenceMatch(static_cast<const osg::Vec3Array*>(nullptr), output, 5.0, nullptr));
  EXPECT_FALSE(scene.updateGroundReferenceMatch(empty.get(), output, 5.0, nullptr));
  EXPECT_EQ(output, (std::vector<floatIntPair>{{1.0f, 2}}));
  EXPECT_TRUE(log.lines().isEmpty());
}
