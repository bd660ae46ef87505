/*
 * Tests the dialog that pairs photo times with GPS fix times: the two lists and their gaps, the
 * clock offset set by choosing one row in each list or typing it, the parser of typed offsets, the
 * test button's match report, and the prompt service running the dialog for its request. The
 * fixture's ScriptedPromptService answers the dialog's prompts and records them, and LogCapture
 * holds the log lines for checks. Each test builds its own dialog with no parent.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <string>
#include <vector>

#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/widgets/WidgetPromptService.h"
#include "editors/ImportGpsDialog.h"
#include "editors/MatchTimeStampDialog.h"
#include "editors/MatchTimeStampRequest.h"

using boost::posix_time::milliseconds;
using boost::posix_time::ptime;
using boost::posix_time::seconds;
using boost::posix_time::time_duration;
using boost::posix_time::time_from_string;

namespace {

// All test times fall on one fixed day, so `text` is only the time of day, as time_from_string
// reads it.
ptime at(const char* text) { return time_from_string(std::string("2014-01-31 ") + text); }

// The test report's numbers: matched, photos, fixes, median, smallest, largest.
QString report(int matched, int photos, int fixes, const char* median, const char* smallest, const char* largest) {
  // The three offsets fill %4, %5 and %6 in one arg call, each as the given text.
  return QString("Matched %1 of %2 photos (%3 gps items).\nMedian offset %4.\nSmallest offset %5.\nLargest offset %6")
      .arg(matched)
      .arg(photos)
      .arg(fixes)
      .arg(median, smallest, largest);
}

class MatchTimeStampDialogTest : public ::testing::Test {
 protected:
  // Runs the test button and returns the report.
  QString testReport(MatchTimeStampDialog& dialog) {
    // The answer is scripted before the click because the test button raises its information
    // prompt at once; the report is then the last recorded question.
    prompts.answerQuestion(PromptButton::Ok);
    dialog.pushButtonTest->click();
    EXPECT_FALSE(prompts.questions.empty());
    // With no question recorded, an empty report makes the caller's comparison fail instead of
    // reading past an empty list.
    if (prompts.questions.empty()) return QString();
    const PromptQuestion box = prompts.questions.back();
    EXPECT_EQ(box.title, "Photo matching info");
    EXPECT_EQ(box.icon, PromptQuestion::Icon::Information);
    return box.text;
  }

  ScriptedPromptService prompts;
  LogCapture log;
};

TEST_F(MatchTimeStampDialogTest, ListsShowTimesWithTheirGaps) {
  MatchTimeStampDialog dialog(nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Match time stamp dialog");
  // A new dialog starts with a threshold of 1 second, an empty offset field and, as the next test
  // shows, a zero offset.
  EXPECT_EQ(dialog.getMatchThreshold(), 1.0);
  EXPECT_EQ(dialog.lineEditClockDiff->text(), "");
  dialog.setImageTimeStamps({"a/IMG_1.JPG", "a/IMG_2.JPG"}, {at("10:00:05"), at("10:00:07.5")});
  dialog.setGpsTimeStamps({at("10:00:02"), at("10:00:04"), at("09:59:00")});
  ASSERT_EQ(dialog.listWidgetCameras->count(), 2);
  EXPECT_EQ(dialog.listWidgetCameras->item(0)->text(), "a/IMG_1.JPG: 2014-Jan-31 10:00:05");
  // Each row after the first shows its gap to the row above: 10:00:07.5 - 10:00:05 = 2.5 s.
  EXPECT_EQ(dialog.listWidgetCameras->item(1)->text(), "a/IMG_2.JPG: 2014-Jan-31 10:00:07.500000, [00:00:02.500000]");
  ASSERT_EQ(dialog.listWidgetGps->count(), 3);
  EXPECT_EQ(dialog.listWidgetGps->item(0)->text(), "2014-Jan-31 10:00:02");
  EXPECT_EQ(dialog.listWidgetGps->item(1)->text(), "2014-Jan-31 10:00:04, [00:00:02]");
  // Gaps keep their sign: 09:59:00 - 10:00:04 = -00:01:04.
  EXPECT_EQ(dialog.listWidgetGps->item(2)->text(), "2014-Jan-31 09:59:00, [-00:01:04]");
}

TEST_F(MatchTimeStampDialogTest, ChoosingAPairSetsTheOffsetAndLeavingTheFieldKeepsIt) {
  MatchTimeStampDialog dialog(nullptr);
  dialog.setImageTimeStamps({"IMG_1.JPG", "IMG_2.JPG"}, {at("10:00:01"), at("10:00:05")});
  dialog.setGpsTimeStamps({at("10:00:00"), at("10:00:02")});

  // A row of one list alone changes nothing.
  dialog.listWidgetCameras->setCurrentRow(1);
  EXPECT_EQ(dialog.clockOffset, seconds(0));
  EXPECT_EQ(dialog.lineEditClockDiff->text(), "");

  dialog.listWidgetGps->setCurrentRow(1);
  // The offset is the chosen fix minus the chosen photo: 10:00:02 - 10:00:05 = -3 s.
  EXPECT_EQ(dialog.clockOffset, seconds(-3));
  EXPECT_EQ(dialog.lineEditClockDiff->text(), "-00:00:03");
  EXPECT_TRUE(log.contains("INFO - Clock diff = -00:00:03"));

  // Finishing the edit reads the field again; the same text gives the same offset, logged as the
  // new one.
  emit dialog.lineEditClockDiff->editingFinished();
  EXPECT_EQ(dialog.clockOffset, seconds(-3));
  EXPECT_EQ(dialog.lineEditClockDiff->text(), "-00:00:03");
  EXPECT_TRUE(log.contains("INFO - New clock diff: -00:00:03"));

  dialog.lineEditClockDiff->setText("1:30");
  emit dialog.lineEditClockDiff->editingFinished();
  EXPECT_EQ(dialog.clockOffset, seconds(90));
  EXPECT_EQ(dialog.lineEditClockDiff->text(), "1:30");  // left as typed
}

TEST_F(MatchTimeStampDialogTest, TypedOffsetsReadAsHoursMinutesAndSeconds) {
  struct Case {
    const char* text;
    time_duration offset;
  };
  // Fields read from the right as seconds, minutes and hours: "1:02:03.5" is 3600 + 120 + 3.5 =
  // 3723.5 s.
  const Case cases[] = {
      {"12.5", milliseconds(12500)},
      {"1:30", seconds(90)},
      {"-1:30", seconds(-90)},
      {"1:02:03.5", milliseconds(3723500)},
      {"-12", seconds(-12)},
      {"abc", seconds(0)},
      {"", seconds(0)},
      {"-00:00:12.500000", milliseconds(-12500)},
      {"-0:30", seconds(-30)},             // the sign of the first field alone
      {"1:-2:3", seconds(-(3600 + 120 + 3))},  // any negative number makes all negative
      {"9:1:2:3", seconds(3600 + 120 + 3)},     // fields before the last three ignored
      {" 5x", seconds(5)},                      // leading blanks, trailing rubbish
      {"0.999", milliseconds(999)},
      {"0.0000005", seconds(0)},                // below a microsecond: cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseClockOffset(c.text), c.offset);
  }
  // Absurd sizes are held rather than overflowing.
  EXPECT_GT(parseClockOffset("99999999999999999999:0:0"), seconds(0));
  EXPECT_LT(parseClockOffset("-99999999999999999999:0:0"), seconds(0));
}

TEST_F(MatchTimeStampDialogTest, TestReportsMatchesAndOffsets) {
  struct Case {
    const char* name;
    std::vector<ptime> photos;
    std::vector<ptime> fixes;
    time_duration offset;
    const char* threshold;
    QString expected;
  };
  const ptime notATime(boost::posix_time::not_a_date_time);
  // In the even case the photos shifted by 3 s lie 0.2, 0.4, -0.1 and 0.6 s from their fixes, so
  // the median is (0.2 + 0.4) / 2 = 0.3. In the offset case the second photo lands at 10:00:15, 2
  // s from its nearest fix, past the 1 s threshold.
  const std::vector<Case> cases = {
      {"empty lists", {}, {}, seconds(0), "1", report(0, 0, 0, "0", "0", "0")},
      {"exactly the threshold away counts",
       {at("10:00:00")}, {at("10:00:01")}, seconds(0), "1", report(1, 1, 1, "1", "1", "1")},
      {"equal neighbours: the earlier fix",
       {at("10:00:00")}, {at("09:59:59"), at("10:00:01")}, seconds(0), "1", report(1, 1, 2, "-1", "-1", "-1")},
      {"even count: mean of the middle two",
       {at("10:00:00"), at("10:00:10"), at("10:00:20"), at("10:00:30")},
       {at("10:00:03.2"), at("10:00:13.4"), at("10:00:22.9"), at("10:00:33.6")}, seconds(3), "1",
       report(4, 4, 4, "0.3", "-0.1", "0.6")},
      {"offset applied, one photo too far",
       {at("10:00:00"), at("10:00:10")}, {at("10:00:05"), at("10:00:17")}, seconds(5), "1",
       report(1, 2, 2, "0", "0", "0")},
      {"no date-time never matches",
       {at("10:00:00"), notATime}, {notATime, at("10:00:00.5")}, seconds(0), "1", report(1, 2, 2, "0.5", "0.5", "0.5")},
      {"unreadable threshold: exact matches only",
       {at("10:00:00"), at("10:00:10")}, {at("10:00:00"), at("10:00:10.1")}, seconds(0), "one",
       report(1, 2, 2, "0", "0", "0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatchTimeStampDialog dialog(nullptr);
    // Every photo gets the same name, because only the times enter the report.
    dialog.setImageTimeStamps(std::vector<BPath>(c.photos.size(), "p.jpg"), c.photos);
    dialog.setGpsTimeStamps(c.fixes);
    // The offset is set directly, bypassing the field, so the report reads it as given.
    dialog.clockOffset = c.offset;
    dialog.lineEditMatchThreshold->setText(c.threshold);
    EXPECT_EQ(testReport(dialog), c.expected);
  }
}

// The program's prompt service shows the dialog for the named request and
// hands back the offset and the threshold of the accepted dialog.
TEST_F(MatchTimeStampDialogTest, TheNamedRequestRunsTheDialog) {
  registerGpsDialogs();
  WidgetPromptService widgets;
  setPromptService(&widgets);
  // askDialog blocks in the dialog's own event loop, so the zero timer runs the checks and the
  // accept once the dialog is up as the active modal widget.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<MatchTimeStampDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    EXPECT_EQ(dialog->listWidgetCameras->count(), 2);
    // Choosing row 0 in both lists sets the offset to 10:00:07 - 10:00:00 = 7 s.
    dialog->listWidgetCameras->setCurrentRow(0);
    dialog->listWidgetGps->setCurrentRow(0);
    dialog->lineEditMatchThreshold->setText("2.5");
    dialog->accept();
  });
  MatchTimeStampRequest request;
  request.imageFilenames = {"IMG_1.JPG", "IMG_2.JPG"};
  request.imageTimes = {at("10:00:00"), at("10:00:02")};
  request.gpsTimes = {at("10:00:07")};
  const bool accepted = promptService().askDialog(request);
  // The scripted service is restored before any assertion can end the test, so that no pointer to
  // the local `widgets` service outlives it.
  setPromptService(&prompts);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(request.clockOffset, seconds(7));
  EXPECT_EQ(request.matchThresholdS, 2.5);
}

}  // namespace
