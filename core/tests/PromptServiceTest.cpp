#include "core/PromptService.h"

#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

TEST(PromptForm, WritesNumbersBackOnlyWhenAccepted) {
  double radius = 2.5;
  int count = 7;
  ScriptedPromptService prompts;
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
  form.addText("Name", "first");
  form.addText("Name", "second");
  form.addComboBox("Model", QStringList{"a", "b", "c"}, 1);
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
  EXPECT_EQ(promptService().askQuestion(question), PromptButton::NoButton);
  EXPECT_FALSE(promptService().askSaveFileName(SaveFileRequest{"Export Layer As", "", {}, ""}));
  EXPECT_FALSE(promptService().askNumber(NumberRequest{}));
  double value = 1;
  PromptForm form("Resolution");
  form.addDouble("Resolution", &value);
  EXPECT_FALSE(promptService().askForm(form));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(log.contains("WARN - No user prompts: \"Save changes to layer?\" answered as cancelled"));
  EXPECT_TRUE(log.contains("WARN - No user prompts: \"Resolution\" answered as cancelled"));
}

TEST(PromptService, ScriptedAnswersComeInOrderPerKind) {
  ScriptedPromptService prompts;
  prompts.answerQuestion(PromptButton::No);
  prompts.answerQuestion(PromptButton::Yes);
  prompts.answerNumber(3.5);
  prompts.cancelNumber();
  prompts.answerSaveFileName("/data/a.ply", "PLY (*.ply)");
  prompts.cancelSaveFileName();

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

  ASSERT_EQ(prompts.questions.size(), 2u);
  EXPECT_EQ(prompts.questions[1].title, "Second");
  EXPECT_EQ(prompts.numberRequests.at(0).label, "Move GPS up by");
}

namespace {

// An options dialog of a higher library, as such a library declares one.
struct SpacingRequest : DialogRequest {
  QString dialogName() const override { return "SpacingDialog"; }
  QString title() const override { return "Point spacing"; }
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
  EXPECT_FALSE(promptService().askDialog(request));
  EXPECT_TRUE(log.contains("WARN - No user prompts: \"Point spacing\" answered as cancelled"));
}

TEST(PromptService, ScriptedOptionsDialogsEditTheirRequest) {
  ScriptedPromptService prompts;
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
  EXPECT_EQ(prompts.dialogNames, (QStringList{"SpacingDialog", "SpacingDialog"}));
}

TEST(PromptService, ScriptedAnswerForAnotherDialogFailsTheTest) {
  OtherRequest other;
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedPromptService prompts;
        prompts.answerDialog<SpacingRequest>([](SpacingRequest&) { return true; });
        EXPECT_FALSE(promptService().askDialog(other));
      },
      "is not of the scripted type");
}

TEST(PromptButtons, CombineAsFlags) {
  const PromptButtons buttons = PromptButton::Yes | PromptButton::No | PromptButton::Cancel;
  EXPECT_TRUE(hasButton(buttons, PromptButton::Yes));
  EXPECT_TRUE(hasButton(buttons, PromptButton::Cancel));
  EXPECT_FALSE(hasButton(buttons, PromptButton::Ok));
}
