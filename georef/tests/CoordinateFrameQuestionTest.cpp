/*
 * Checks the dialog that asks for a coordinate frame. A scripted prompt service answers or cancels
 * its one question, and each case compares the name of the frame that
 * createCoordinateFrameFromDialog returns with the expected one, where an empty name stands for no
 * frame.
 */
#include "georef/CoordinateFrameQuestion.h"

#include "core/testing/ScriptedPromptService.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(CoordinateFrameQuestion, MakesTheChosenFrameNearTheReference) {
  struct Case {
    const char* name;
    std::optional<std::string> answer;  // nullopt: cancelled
    bool withReference;
    std::string frameName;  // empty: no frame
  };
  const Case cases[] = {
      {"automatic zone near Wellington", "UTM (automatic zone)", true, "UTM zone 60S"},
      {"automatic zone without a reference: nothing", "UTM (automatic zone)", false, ""},
      {"a named zone without a reference", "UTM zone 33N", false, "UTM zone 33N"},
      {"a named zone wins over the reference", "UTM zone 33N", true, "UTM zone 33N"},
      {"NZTM", "NZTM", false, "NZTM"},
      {"cancelled", std::nullopt, true, ""},
  };
  // The order is longitude, latitude, height. Longitude 174.776 gives floor((174.776 + 180) / 6) +
  // 1 = 60, and a negative latitude gives the southern half, so the zone is UTM zone 60S.
  const Eigen::Vector3d wellington(174.776, -41.29, 50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPromptService prompts;
    if (c.answer)
      prompts.answerCoordinateFrameName(*c.answer);
    else
      prompts.cancelCoordinateFrameName();
    const GeographicCoordinateFramePtr frame = createCoordinateFrameFromDialog(c.withReference ? &wellington : nullptr);
    EXPECT_EQ(frame ? frame->getName() : std::string(), c.frameName);
    // Each case must ask exactly once, even when the answer is cancelled or no frame results.
    EXPECT_EQ(prompts.coordinateFrameQuestions, 1);
  }
}

}  // namespace
