/*
 * Checks the signaled value types. Each clamps what it is given into its minimum and maximum and
 * emits valueChanged only when the stored value really changes. It also emits when forced with
 * set(v, true) or refresh(). Emissions are recorded through a connected lambda, and each test
 * compares the whole list of them.
 */
#include "core/SignaledValues.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Connects a lambda that appends each emitted value to out. The connection lasts as long as s, so
// out must outlive s.
template <class Signaled, class T>
std::vector<T>* recordEmissions(Signaled& s, std::vector<T>& out) {
  QObject::connect(&s, &Signaled::valueChanged, [&out](T v) { out.push_back(v); });
  return &out;
}

}  // namespace

TEST(SignaledInt, ClampsAndAnnouncesOnlyRealChanges) {
  // Built at value 10 within 1..10, so incrementByOne has nowhere to go.
  SignaledInt s(10, 1, 10);
  std::vector<int> emitted;
  recordEmissions(s, emitted);
  s.incrementByOne();  // already at the maximum
  EXPECT_TRUE(emitted.empty());
  s.set(0);
  EXPECT_EQ(s.value(), 1);
  s.set(1, true);  // forced: announced although unchanged
  s.set(1);
  s.decrementByOne();
  s.set(7);
  s.refresh();
  // Trace: set(0) clamps to 1 and emits 1. The forced set(1) emits 1. The plain set(1) and
  // decrementByOne (held at 1) emit nothing. set(7) emits 7, and refresh emits 7 again.
  EXPECT_EQ(emitted, (std::vector<int>{1, 1, 7, 7}));
}

TEST(SignaledFloat, ClampsAndAnnouncesOnlyRealChanges) {
  SignaledFloat s(3, 1, 20);
  std::vector<float> emitted;
  recordEmissions(s, emitted);
  s.set(0.5f);
  EXPECT_EQ(s.value(), 1.0f);
  s.set(1.0f);  // the current value
  s.refresh();
  s.set(25);
  s.decrementByOne();
  // Trace: set(0.5) clamps to 1 and emits. set(1.0) is silent. refresh repeats 1, set(25) clamps
  // to 20, and decrementByOne gives 19.
  EXPECT_EQ(emitted, (std::vector<float>{1, 1, 20, 19}));
}

TEST(SignaledDouble, NotANumberIsAlwaysAnnounced) {
  SignaledDouble s(2, 0, 5);
  std::vector<double> emitted;
  recordEmissions(s, emitted);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Both NaN sets are emitted, since no comparison with NaN is ever equal. The set(3) that follows
  // emits 3 as a change from NaN.
  s.set(nan);
  s.set(nan);
  s.set(3);
  s.incrementByOne();
  s.incrementByOne();
  s.incrementByOne();  // clamped to 5: unchanged
  ASSERT_EQ(emitted.size(), 5u);
  EXPECT_TRUE(std::isnan(emitted[0]));
  EXPECT_TRUE(std::isnan(emitted[1]));
  EXPECT_EQ(emitted[2], 3);
  EXPECT_EQ(emitted[3], 4);
  EXPECT_EQ(emitted[4], 5);
}

TEST(SignaledDouble, MadeFromTextTakesExactlyOneNumber) {
  struct Case { const char* text; bool ok; double value; };
  const Case cases[] = {
      {"1.5", true, 1.5},       {"-2e3", true, -2000},  {"1e308", true, 1e308},
      {"1.5x", false, 0},       {" 1.5", false, 0},     {"1.5 ", false, 0},
      {"", false, 0},           {"abc", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.ok) {
      // Built from text alone, the value takes the widest double range as its bounds.
      SignaledDouble s{std::string(c.text)};
      EXPECT_EQ(s.value(), c.value);
      EXPECT_EQ(s.minimum(), -std::numeric_limits<double>::max());
      EXPECT_EQ(s.maximum(), std::numeric_limits<double>::max());
    } else {
      // Leading or trailing spaces, trailing letters and empty text are all refused with
      // boost::bad_lexical_cast rather than parsed in part.
      EXPECT_THROW(SignaledDouble{std::string(c.text)}, boost::bad_lexical_cast);
    }
  }
}

TEST(SignaledBool, AnnouncesOnlyRealChanges) {
  SignaledBool s(false);
  std::vector<bool> emitted;
  recordEmissions(s, emitted);
  s.set(false);
  s.set(true);
  s.set(true);
  EXPECT_TRUE(s.get());
  s.refresh();
  s.set(false);
  // Trace: set(false) on false is silent and set(true) emits. The second set(true) is silent,
  // refresh repeats true, and set(false) emits false.
  EXPECT_EQ(emitted, (std::vector<bool>{true, true, false}));
}
