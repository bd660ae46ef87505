/*
 * Tests the text formatDuration gives for seconds, minutes and hours. It also checks that a
 * stopped Timer keeps reporting the time it stopped at, and that the current time has the HH:MM:SS
 * shape.
 */
#include "core/Timer.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

TEST(Timer, FormatDuration) {
  struct Case { double seconds; const char* text; };
  // Minutes appear from 60 seconds and hours from 3600, with minutes and whole seconds padded to
  // two digits, so 61.25 gives '1 mins 01.250000 secs'. Any negative input yields an error text
  // instead of a time.
  const Case cases[] = {
      {0, "0.000000 secs"},
      {0.0000019, "0.000001 secs"},  // truncated, never rounded
      {0.25, "0.250000 secs"},
      {59.5, "59.500000 secs"},
      {61.25, "1 mins 01.250000 secs"},
      {3600 + 120 + 5, "1 hrs 02 mins 05.000000 secs"},
      {3600 * 30 + 59, "30 hrs 00 mins 59.000000 secs"},
      {-1, "ERROR: Can't do negative times"},
      {-0.000001, "ERROR: Can't do negative times"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatDuration(c.seconds), c.text);
  }
}

TEST(Timer, StopFreezesElapsed) {
  Timer timer;
  const double first = timer.elapsed();
  EXPECT_GE(first, 0.0);
  EXPECT_GE(timer.elapsed(), first);  // monotonic while running
  const double stopped = timer.stop();
  EXPECT_GE(stopped, first);
  // After stop, elapsed returns the stored value exactly, so repeated calls compare equal.
  EXPECT_EQ(timer.elapsed(), stopped);
  EXPECT_EQ(timer.elapsed(), stopped);
  EXPECT_EQ(timer.elapsedString(), formatDuration(stopped));
}

TEST(Timer, CurrentTimeStringIsHoursMinutesSeconds) {
  const std::string text = currentTimeString();
  ASSERT_EQ(text.size(), 8u);
  // Digits sit at positions 0, 1, 3, 4, 6 and 7, around colons at 2 and 5.
  for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[i]))) << text;
  EXPECT_EQ(text[2], ':');
  EXPECT_EQ(text[5], ':');
}

}  // namespace
