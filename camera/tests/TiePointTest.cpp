/*
 * Tests for TiePoint. One checks that hasCamera finds a camera index at any position in the views
 * list, including a repeated one, and is false on an empty list. The other checks that addViews
 * appends copies of the given views in their order, keeps duplicates, and changes nothing when
 * given an empty list.
 */
#include "camera/TiePoint.h"

#include <gtest/gtest.h>

namespace {

// Sets only camera and feature, so every other field keeps TiePointView's defaults.
TiePointView viewOf(size_t camera, size_t feature) {
  TiePointView view;
  view.camera = camera;
  view.feature = feature;
  return view;
}

TEST(TiePoint, HasCameraLooksAtEveryView) {
  TiePoint point;
  EXPECT_FALSE(point.hasCamera(0));
  point.views = {viewOf(3, 10), viewOf(1, 11), viewOf(3, 12)};
  EXPECT_TRUE(point.hasCamera(1));
  EXPECT_TRUE(point.hasCamera(3));
  EXPECT_FALSE(point.hasCamera(0));
  EXPECT_FALSE(point.hasCamera(2));
}

TEST(TiePoint, AddViewsAppendsCopiesInOrder) {
  TiePoint point;
  point.views = {viewOf(0, 1)};
  std::vector<TiePointView> more = {viewOf(4, 7), viewOf(2, 9), viewOf(4, 7)};
  // Only the middle added view carries a point and contrast, so the check at index 2 shows that
  // its fields came across with it.
  more[1].imagePoint = {12.5, -3.25};
  more[1].contrast = 0.5f;
  point.addViews(more);
  ASSERT_EQ(point.views.size(), 4u);
  EXPECT_EQ(point.views[0].camera, 0u);
  EXPECT_EQ(point.views[1].camera, 4u);
  EXPECT_EQ(point.views[2].camera, 2u);
  EXPECT_EQ(point.views[2].imagePoint, Eigen::Vector2d(12.5, -3.25));
  EXPECT_EQ(point.views[2].contrast, 0.5f);
  EXPECT_EQ(point.views[3].feature, 7u);  // repeated views are kept
  more.clear();
  EXPECT_EQ(point.views.size(), 4u);  // copies, not references
  point.addViews({});
  EXPECT_EQ(point.views.size(), 4u);
}

}  // namespace
