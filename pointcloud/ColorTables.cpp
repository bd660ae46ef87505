/*
 * Builds the three colour tables as function-local statics, each made on its first call and
 * returned by reference after that.
 */
#include "pointcloud/ColorTables.h"

#include "core/RandomSequence.h"

namespace {

std::vector<osg::Vec4ub> drawClassColors() {
  constexpr int kCount = 128;
  std::vector<osg::Vec4ub> colors;
  colors.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    // The draws come from one shared sequence, so these colours depend on how many numbers were
    // drawn before the first classColors call.
    const auto blue = static_cast<unsigned char>(nextRandomInSequence() % 256);
    const auto green = static_cast<unsigned char>(nextRandomInSequence() % 256);
    const auto red = static_cast<unsigned char>(nextRandomInSequence() % 256);
    // Vec4ub takes red first, so the third draw of each colour lands in the red channel.
    colors.emplace_back(red, green, blue, 255);
  }
  return colors;
}

}  // namespace

const std::vector<osg::Vec4ub>& classColors() {
  static const std::vector<osg::Vec4ub> colors = drawClassColors();
  return colors;
}

const std::vector<osg::Vec4ub>& colorRamp() {
  static const std::vector<osg::Vec4ub> ramp{
      {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 255, 0, 255}, {255, 0, 0, 255}};
  return ramp;
}

const std::vector<osg::Vec4ub>& viewCountColors() {
  static const std::vector<osg::Vec4ub> colors{{128, 0, 0, 255},   {0, 128, 0, 255},   {0, 0, 128, 255},
                                               {255, 255, 0, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}};
  return colors;
}
