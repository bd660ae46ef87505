/*
 * Checks that registering the control-point extensions fills the shell's factory slots while
 * keeping the ones set before. The side-bar factory set beforehand answers state 4. After
 * registration, state 3 gives a GcpSideBar and the image, feature and control-points factories are
 * filled.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ControllerTestSupport.h"
#include "app/ShellExtensions.h"
#include "editors/ControlPointExtensions.h"
#include "editors/EditControlPointsWindow.h"
#include "editors/FeatureViewWidget.h"
#include "editors/GcpSideBar.h"
#include "editors/ImageViewWidget.h"

namespace {

class ControlPointRegistration : public ControllerTest {};

TEST_F(ControlPointRegistration, TheShellGetsThePhotoAndFeatureViews) {
  ShellExtensions extensions;
  QWidget other;
  extensions.createSideBar = [&other](int state, QWidget*, std::shared_ptr<Batch>) -> QWidget* {
    return state == 4 ? &other : nullptr;
  };
  registerControlPointExtensions(extensions);
  // The factories are given no parent, so the test holds and deletes the widgets they make.
  std::unique_ptr<QWidget> bar(extensions.createSideBar(3, nullptr, nullptr));
  EXPECT_NE(dynamic_cast<GcpSideBar*>(bar.get()), nullptr);
  // State 4 still reaches the factory set before registration, and state 5, which neither factory
  // handles, gives null.
  EXPECT_EQ(extensions.createSideBar(4, nullptr, nullptr), &other);
  EXPECT_EQ(extensions.createSideBar(5, nullptr, nullptr), nullptr);
  ASSERT_TRUE(extensions.createImageView);
  ASSERT_TRUE(extensions.createFeatureView);
  std::unique_ptr<QWidget> image(extensions.createImageView(nullptr));
  std::unique_ptr<QWidget> feature(extensions.createFeatureView(nullptr));
  EXPECT_NE(dynamic_cast<ImageViewWidget*>(image.get()), nullptr);
  EXPECT_NE(dynamic_cast<FeatureViewWidget*>(feature.get()), nullptr);
  ASSERT_TRUE(extensions.createControlPointsWindow);
  std::unique_ptr<QWidget> window(extensions.createControlPointsWindow(nullptr, nullptr));
  EXPECT_NE(dynamic_cast<EditControlPointsWindow*>(window.get()), nullptr);
  EXPECT_FALSE(extensions.createCameraWindow);  // others' entries untouched
}

}  // namespace
