/*
 * Checks the prompt layer from the core side: with no service installed, each ask answers as
 * cancelled and logs a WARN naming its title. While a ScriptedPromptService object exists, its
 * queued answers are handed out in order, one queue per kind of ask, and each request it receives
 * is recorded. Forms bind rows to caller variables and write them back only on an accepted answer
 * that every row's NumberLimit admits. Further tests fix NumberLimit's refusal texts and
 * whole-number bounds, and SaveOptions' conversion to per-axis output units.
 */
#include "core/PromptService.h"

#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"

#include <gtest/gtest-spi.h>
#include <cmath>
#include <limits>
#include <optional>
#include <gtest/gtest.h>

TEST(PromptForm, WritesNumbersBackOnlyWhenAccepted) {
  double radius = 2.5;
  int count = 7;
  ScriptedPromptService prompts;
  // Each askForm takes the next queued form answer, so the cancelled form gets this one and the
  // accepted form the one after it.
  prompts.answerForm([](PromptForm& form) {
    form.findRow(PromptForm::RowKind::Double, "Radius")->doubleValue = 4;
    form.findRow(PromptForm::RowKind::Int, "Count")->intValue = 9;
    return false;  // the user edits, then cancels
  });
  prompts.answerForm([](PromptForm& form) {
    form.findRow(PromptForm::RowKind::Double, "Radius")->doubleValue = 4;
    form.findRow(PromptForm::RowKind::Int, "Count")->intValue = 9;
    return true;
  });

  // The label row has no variable; it only counts as a row, giving the recorded form three rows.
  PromptForm cancelled("Smooth");
  cancelled.addLabel("A note");
  cancelled.addDouble("Radius", &radius);
  cancelled.addInt("Count", &count);
  EXPECT_FALSE(promptService().askForm(cancelled));
  EXPECT_EQ(radius, 2.5);
  EXPECT_EQ(count, 7);

  PromptForm accepted("Smooth");
  accepted.addDouble("Radius", &radius);
  accepted.addInt("Count", &count);
  EXPECT_TRUE(promptService().askForm(accepted));
  EXPECT_EQ(radius, 4);
  EXPECT_EQ(count, 9);

  // forms records every form shown, including the cancelled one; its rows hold the variables'
  // values from when the form was built, 2.5 and 7, not the 4 and 9 written by the answer.
  ASSERT_EQ(prompts.forms.size(), 2u);
  const PromptForm& shown = prompts.forms[0];
  EXPECT_EQ(shown.title(), "Smooth");
  ASSERT_EQ(shown.rows().size(), 3u);
  EXPECT_EQ(shown.rows()[0].kind, PromptForm::RowKind::Label);
  EXPECT_EQ(shown.rows()[0].name, "A note");
  EXPECT_EQ(shown.rows()[1].doubleValue, 2.5);  // preset from the variable
  EXPECT_EQ(shown.rows()[2].intValue, 7);
}

TEST(PromptForm, GettersFindTheLaterRowOfTheirKind) {
  PromptForm form;
  // Two rows share the name "Name"; the getter returns the one added last.
  form.addText("Name", "first");
  form.addText("Name", "second");
  form.addComboBox("Model", QStringList{"a", "b", "c"}, 1);
  // This overload takes std::vector<std::string>, and its items compare equal to a QStringList.
  // Its preset index 5 lies outside the two items, so the getters below report -1 and an empty
  // text.
  form.addComboBox("Class", std::vector<std::string>{"never", "ground"}, 5);
  EXPECT_EQ(form.getText("Name"), "second");
  EXPECT_EQ(form.getText("Model"), "");  // a choice row is not a text row
  EXPECT_EQ(form.getComboBoxIndex("Model"), 1);
  EXPECT_EQ(form.getComboBoxText("Model"), "b");
  EXPECT_EQ(form.getComboBoxIndex("Class"), -1);  // preset outside the items
  EXPECT_EQ(form.getComboBoxText("Class"), "");
  EXPECT_EQ(form.getComboBoxIndex("Missing"), -1);
  EXPECT_EQ(form.getComboBoxText("Missing"), "");
  EXPECT_EQ(form.findRow(PromptForm::RowKind::ComboBox, "Class")->items, (QStringList{"never", "ground"}));
}

TEST(PromptService, WithoutServiceEverythingIsCancelled) {
  LogCapture log;
  PromptQuestion question;
  question.title = "Save changes to layer?";
  question.buttons = PromptButton::Yes | PromptButton::No;
  // Each kind of ask has its own cancelled value: NoButton for a question, an empty optional for
  // the others.
  EXPECT_EQ(promptService().askQuestion(question), PromptButton::NoButton);
  EXPECT_FALSE(promptService().askSaveFileName(SaveFileRequest{"Export Layer As", "", {}, ""}));
  EXPECT_FALSE(promptService().askNumber(NumberRequest{}));
  double value = 1;
  PromptForm form("Resolution");
  form.addDouble("Resolution", &value);
  EXPECT_FALSE(promptService().askForm(form));
  EXPECT_EQ(value, 1);
  // askCoordinateFrameName takes no title, yet its WARN names "Coordinates", so that is the text
  // checked for it below.
  EXPECT_FALSE(promptService().askCoordinateFrameName());
  EXPECT_TRUE(log.contains("WARN - No user prompts: \"Coordinates\" answered as cancelled"));
  EXPECT_TRUE(log.contains("WARN - No user prompts: \"Save changes to layer?\" answered as cancelled"));
  EXPECT_TRUE(log.contains("WARN - No user prompts: \"Resolution\" answered as cancelled"));
}

TEST(PromptService, ScriptedAnswersComeInOrderPerKind) {
  ScriptedPromptService prompts;
  // Questions, numbers, save names and frame names each have their own queue. The asks below take
  // them kind by kind, so answers of different kinds need not be queued in the order they are
  // asked.
  prompts.answerQuestion(PromptButton::No);
  prompts.answerQuestion(PromptButton::Yes);
  prompts.answerNumber(3.5);
  prompts.cancelNumber();
  prompts.answerSaveFileName("/data/a.ply", "PLY (*.ply)");
  prompts.cancelSaveFileName();
  prompts.answerCoordinateFrameName("NZTM");
  prompts.cancelCoordinateFrameName();

  PromptQuestion question;
  question.title = "First";
  EXPECT_EQ(promptService().askQuestion(question), PromptButton::No);
  question.title = "Second";
  EXPECT_EQ(promptService().askQuestion(question), PromptButton::Yes);
  EXPECT_EQ(promptService().askNumber(NumberRequest{"Move GPS up by", "Move GPS up by", 0, -10, 10, 1}), 3.5);
  EXPECT_FALSE(promptService().askNumber(NumberRequest{}));
  const std::optional<SaveFileAnswer> chosen = promptService().askSaveFileName(SaveFileRequest{});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->path, "/data/a.ply");
  EXPECT_EQ(chosen->selectedFilter, "PLY (*.ply)");
  EXPECT_FALSE(promptService().askSaveFileName(SaveFileRequest{}));
  EXPECT_EQ(promptService().askCoordinateFrameName(), "NZTM");
  EXPECT_FALSE(promptService().askCoordinateFrameName());
  // Both frame-name asks are counted, the cancelled one too.
  EXPECT_EQ(prompts.coordinateFrameQuestions, 2);

  ASSERT_EQ(prompts.questions.size(), 2u);
  EXPECT_EQ(prompts.questions[1].title, "Second");
  // numberRequests keeps each request as it was asked, so a test can check what was shown as well
  // as what was answered.
  EXPECT_EQ(prompts.numberRequests.at(0).label, "Move GPS up by");
}

TEST(PromptService, TextInputWithoutServiceIsCancelledAndScriptedInOrder) {
  {
    LogCapture log;
    EXPECT_FALSE(promptService().askText(TextRequest{"Grond Control Point Name", "Name", ""}));
    EXPECT_TRUE(log.contains("WARN - No text input: \"Grond Control Point Name\" answered as cancelled"));
  }
  ScriptedPromptService prompts;
  prompts.answerText("P1");
  // An empty text queued with answerText is an accepted answer; only cancelText makes askText
  // return no value.
  prompts.answerText("");
  prompts.cancelText();
  EXPECT_EQ(promptService().askText(TextRequest{"Name it", "Name", "start"}), "P1");
  // An accepted empty text is an answer, not a cancel.
  EXPECT_EQ(promptService().askText(TextRequest{}), QString());
  EXPECT_FALSE(promptService().askText(TextRequest{}));
  ASSERT_EQ(prompts.textRequests.size(), 3u);
  EXPECT_EQ(prompts.textRequests[0].label, "Name");
  EXPECT_EQ(prompts.textRequests[0].text, "start");
}

TEST(PromptService, ExportOptionsAndCoordinateSystems) {
  {
    LogCapture log;
    // Both the options dialog and the coordinate system chooser give no value when no service is
    // installed. Only the chooser's WARN names a title, the one from its request.
    EXPECT_FALSE(promptService().askSaveOptions(SaveOptionsRequest{}));
    EXPECT_FALSE(promptService().askCoordinateSystem(ChooseCrsRequest{"From CRS"}));
    EXPECT_TRUE(log.contains("WARN - No export options dialog: answered as cancelled"));
    EXPECT_TRUE(log.contains("WARN - No coordinate system chooser: \"From CRS\" answered as cancelled"));
  }
  ScriptedPromptService prompts;
  SaveOptions options;
  options.binary = true;
  prompts.answerSaveOptions(options);
  // The second form of answerSaveOptions computes its answer from the request. Here the header is
  // copied from request.header.checked, which is true because both members of the request's header
  // are set to true.
  prompts.answerSaveOptions([](const SaveOptionsRequest& request) {
    SaveOptions edited;
    edited.header = request.header.checked;
    return std::optional<SaveOptions>(edited);
  });
  prompts.cancelSaveOptions();
  prompts.answerCoordinateSystem("GEOGCS[\"WGS 84\"]");
  prompts.cancelCoordinateSystem();
  SaveOptionsRequest request;
  request.header = {true, true};
  // The three askSaveOptions calls take the fixed answer, the computed answer and the cancel, in
  // that order.
  EXPECT_TRUE(promptService().askSaveOptions(request)->binary);
  EXPECT_TRUE(promptService().askSaveOptions(request)->header);
  EXPECT_FALSE(promptService().askSaveOptions(request));
  EXPECT_EQ(promptService().askCoordinateSystem(ChooseCrsRequest{"From CRS"}), "GEOGCS[\"WGS 84\"]");
  EXPECT_FALSE(promptService().askCoordinateSystem(ChooseCrsRequest{"To CRS"}));
  // saveOptionsRequests counts the cancelled ask as well, giving three.
  EXPECT_EQ(prompts.saveOptionsRequests.size(), 3u);
  EXPECT_EQ(prompts.crsRequests.at(1).title, "To CRS");
}

TEST(SaveOptions, OutputUnitsPerAxis) {
  SaveOptions options;
  // Default options write every axis in metres, with ',' as separator and a tile size of 1000, so
  // converting leaves the point unchanged.
  EXPECT_TRUE(allAxesInMetres(options));
  EXPECT_EQ(options.separator, ',');
  EXPECT_EQ(options.tileSize, 1000);
  std::vector<Eigen::Vector3d> points{{3.048, 30.48, 1}};
  convertToOutputUnits(points, options);
  EXPECT_EQ(points[0], Eigen::Vector3d(3.048, 30.48, 1));
  // Only y is switched to feet, so only y is divided by 0.3048: 30.48 becomes 100, while x stays
  // 3.048 and z stays 1.
  options.unitsY = SaveOptions::Feet;
  EXPECT_FALSE(allAxesInMetres(options));
  convertToOutputUnits(points, options);
  EXPECT_EQ(points[0], Eigen::Vector3d(3.048, 30.48 / 0.3048, 1));
  // The options built here make toOutputUnits divide x and z by 0.3048: 0.3048 gives 1 and 0.6096
  // gives 2, while y stays 0.
  EXPECT_EQ(toOutputUnits(Eigen::Vector3d(0.3048, 0, 0.6096), SaveOptions{false, false, false, false, {}, false,
                                                                          false, false, 1, 0, 1}),
            Eigen::Vector3d(1, 0, 2));
}

namespace {

// An options dialog of a higher library, as such a library declares one.
struct SpacingRequest : DialogRequest {
  // dialogName is what the scripted service records for each ask; title() is the name the
  // missing-service WARN uses.
  QString dialogName() const override { return "SpacingDialog"; }
  QString title() const override { return "Point spacing"; }
  // The preset that a scripted answer sees before it edits the request.
  double spacingM = 0.5;
};
struct OtherRequest : DialogRequest {
  QString dialogName() const override { return "OtherDialog"; }
  QString title() const override { return "Other"; }
};

}  // namespace

TEST(PromptService, OptionsDialogsWithoutServiceAreCancelled) {
  LogCapture log;
  SpacingRequest request;
  // A dialog request is cancelled like any other ask when no service is installed, and its WARN
  // takes the name from title().
  EXPECT_FALSE(promptService().askDialog(request));
  EXPECT_TRUE(log.contains("WARN - No user prompts: \"Point spacing\" answered as cancelled"));
}

TEST(PromptService, ScriptedOptionsDialogsEditTheirRequest) {
  ScriptedPromptService prompts;
  // The answer gets the request as its own type and edits it in place; returning true accepts it,
  // so the caller's object keeps the new spacing.
  prompts.answerDialog<SpacingRequest>([](SpacingRequest& request) {
    EXPECT_EQ(request.spacingM, 0.5);  // the preset is shown
    request.spacingM = 2;
    return true;
  });
  prompts.cancelDialog();
  SpacingRequest accepted, cancelled;
  EXPECT_TRUE(promptService().askDialog(accepted));
  EXPECT_EQ(accepted.spacingM, 2);
  EXPECT_FALSE(promptService().askDialog(cancelled));
  // A dialog name is recorded for the cancelled ask too.
  EXPECT_EQ(prompts.dialogNames, (QStringList{"SpacingDialog", "SpacingDialog"}));
}

TEST(PromptService, ScriptedAnswerForAnotherDialogFailsTheTest) {
  OtherRequest other;
  // A scripted answer for SpacingRequest meets an OtherRequest. The ask still answers false, and
  // the mismatch is reported as a nonfatal failure whose message holds the checked text, which
  // EXPECT_NONFATAL_FAILURE requires.
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedPromptService prompts;
        prompts.answerDialog<SpacingRequest>([](SpacingRequest&) { return true; });
        EXPECT_FALSE(promptService().askDialog(other));
      },
      "is not of the scripted type");
}

TEST(PromptButtons, CombineAsFlags) {
  // Buttons combine with | into a PromptButtons set; hasButton tests whether one button is in it,
  // and Ok was never added.
  const PromptButtons buttons = PromptButton::Yes | PromptButton::No | PromptButton::Cancel;
  EXPECT_TRUE(hasButton(buttons, PromptButton::Yes));
  EXPECT_TRUE(hasButton(buttons, PromptButton::Cancel));
  EXPECT_FALSE(hasButton(buttons, PromptButton::Ok));
}

TEST(NumberLimit, AdmitsFiniteNumbersWithinTheLimitAndSaysWhyNot) {
  struct Case {
    const char* name;
    NumberLimit limit;
    QString text;
    std::optional<double> value;  // the number read from the text, if any
    const char* refusal;          // empty: admitted
  };
  const double inf = std::numeric_limits<double>::infinity();
  // A text that reads as infinity or NaN is refused as not a number, not as out of range. With
  // both limits set, a value below the least gets the "at least" sentence.
  const Case cases[] = {
      {"any takes a negative", NumberLimit::any(), "-5", -5.0, ""},
      {"any refuses infinity", NumberLimit::any(), "1e400", inf, "\"Size\" needs a number; \"1e400\" is not one."},
      {"any refuses NaN", NumberLimit::any(), "nan", std::nan(""), "\"Size\" needs a number; \"nan\" is not one."},
      {"no number", NumberLimit::atLeast(0), "abc", std::nullopt, "\"Size\" needs a number; \"abc\" is not one."},
      {"empty", NumberLimit::atLeast(0), "", std::nullopt, "\"Size\" needs a number."},
      {"at least takes the least", NumberLimit::atLeast(0), "0", 0.0, ""},
      {"at least refuses below", NumberLimit::atLeast(-1), "-5", -5.0, "\"Size\" must be at least -1."},
      {"above refuses the least", NumberLimit::above(0), "0", 0.0, "\"Size\" must be more than 0."},
      {"above takes a little more", NumberLimit::above(0), "1e-9", 1e-9, ""},
      {"a fraction as limit", NumberLimit::above(0.5), "0.5", 0.5, "\"Size\" must be more than 0.5."},
      {"at most takes the most", NumberLimit::atLeast(1).atMost(1000000), "1000000", 1e6, ""},
      {"at most refuses above", NumberLimit::atLeast(1).atMost(1000000), "2000000000", 2e9,
       "\"Size\" must be at most 1000000."},
      {"below refuses the most", NumberLimit::atLeast(0).below(180), "180", 180.0, "\"Size\" must be less than 180."},
      {"below takes a little less", NumberLimit::atLeast(0).below(180), "179.9", 179.9, ""},
      {"both limits: the least is told below it", NumberLimit::atLeast(1).atMost(30), "0", 0.0,
       "\"Size\" must be at least 1."},
      // A pasted text of megabytes is named by its start and length.
      {"a huge text", NumberLimit::atLeast(0), QString(3 * 1024 * 1024, 'x'), std::nullopt,
       "\"Size\" needs a number; \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx... "
       "(3145728 bytes)\" is not one."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case with no value passes null, as for text holding no number, and the refusal then rests
    // on the text alone: an empty text gets the shorter sentence.
    const double* value = c.value ? &*c.value : nullptr;
    EXPECT_EQ(c.limit.refusal("Size", c.text, value), QString(c.refusal));
    // !*c.refusal is true only for an empty refusal, so admits must agree with refusal on every
    // number that was read.
    if (value) { EXPECT_EQ(c.limit.admits(*value), !*c.refusal); }
  }
}

// A spin box of whole numbers takes the limits' whole numbers.
TEST(NumberLimit, WholeNumbersWithinTheLimits) {
  struct Case {
    NumberLimit limit;
    int least, most;
  };
  const int lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
  // Open limits are moved inward to whole numbers: above 0 gives 1, below 180 gives 179, above 0.5
  // gives 1 and at most 30.5 gives 30. Limits beyond int, as with 1e12, are clamped to the int
  // range, and any() spans all of it.
  const Case cases[] = {
      {NumberLimit::atLeast(1).atMost(1000000), 1, 1000000},
      {NumberLimit::above(0).below(180), 1, 179},
      {NumberLimit::above(0.5).atMost(30.5), 1, 30},
      {NumberLimit::any(), lowest, highest},
      {NumberLimit::atLeast(0).atMost(1e12), 0, highest},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.limit.leastWholeNumber(), c.least);
    EXPECT_EQ(c.limit.mostWholeNumber(), c.most);
  }
}

TEST(PromptForm, AnAnswerItsRowRefusesWritesNothing) {
  double accuracy = 10;
  int count = 3;
  ScriptedPromptService prompts;
  LogCapture log;
  struct Case {
    const char* name;
    double accuracy;
    int count;
    bool written;
  };
  // Every refused case keeps the other row within its limit (count 4 or accuracy 2). So the checks
  // below show that one refused row keeps every row from being written.
  const Case cases[] = {
      {"negative accuracy", -5, 4, false},
      {"zero accuracy", 0, 4, false},
      {"infinite accuracy", std::numeric_limits<double>::infinity(), 4, false},
      {"no accuracy", std::nan(""), 4, false},
      {"count below one", 2, 0, false},
      {"both within", 2, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer holds c by reference, and each round queues it just before the askForm of the
    // same round takes it.
    prompts.answerForm([&c](PromptForm& form) {
      form.findRow(PromptForm::RowKind::Double, "Accuracy")->doubleValue = c.accuracy;
      form.findRow(PromptForm::RowKind::Int, "Count")->intValue = c.count;
      return true;
    });
    PromptForm form("GPS");
    form.addDouble("Accuracy", &accuracy, NumberLimit::above(0));
    form.addInt("Count", &count, NumberLimit::atLeast(1));
    EXPECT_EQ(promptService().askForm(form), c.written);
    // Since nothing is written until the last case, accuracy and count still hold 10 and 3 at the
    // start of every refused case.
    EXPECT_EQ(accuracy, c.written ? c.accuracy : 10);
    EXPECT_EQ(count, c.written ? c.count : 3);
    // A refusal both answers the form as not accepted and logs an ERROR naming the form.
    if (!c.written) { EXPECT_TRUE(log.containsPart("ERROR - Form \"GPS\": ")); }
  }
}
