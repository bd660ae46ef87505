/*
 * Tests reading numbers from line edits and refusing the first bad field in a dialog.
 * readNumberField returns the value, or nothing when the text is not a number in the chosen
 * reading or breaks the limit. refuseBadNumberField checks the fields in order; for the first bad
 * one it asks one warning question, gives it the focus and returns it, and it returns null when
 * every field reads.
 */
#include "core/widgets/NumberFields.h"

#include "core/testing/ScriptedPromptService.h"
#include "core/widgets/LineEditDouble.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QLocale>
#include <QWidget>

#include <optional>

TEST(NumberFields, ReadEachFieldAsItIsShownAndRefuseWhatIsNoNumber) {
  struct Case {
    const char* text;
    NumberReading reading;
    bool comma;  // the field's locale uses a decimal comma
    NumberLimit limit;
    std::optional<double> value;
  };
  // Locale reading follows the field's locale, Dot always wants a dot, and WholeNumber trims
  // spaces but refuses fractions. Empty text, 1e400 and inf are refused.
  const Case cases[] = {
      {"2,5", NumberReading::Locale, true, NumberLimit::any(), 2.5},
      {"2.5", NumberReading::Locale, false, NumberLimit::any(), 2.5},
      {"2.5", NumberReading::Dot, true, NumberLimit::any(), 2.5},  // plain fields read a dot whatever the locale
      {"2,5", NumberReading::Dot, false, NumberLimit::any(), std::nullopt},
      {" 12 ", NumberReading::WholeNumber, false, NumberLimit::atLeast(1), 12.0},
      {"7.5", NumberReading::WholeNumber, false, NumberLimit::any(), std::nullopt},
      {"abc", NumberReading::Locale, false, NumberLimit::any(), std::nullopt},
      {"", NumberReading::Dot, false, NumberLimit::any(), std::nullopt},
      {"1e400", NumberReading::Dot, false, NumberLimit::any(), std::nullopt},
      {"1e400", NumberReading::Locale, false, NumberLimit::any(), std::nullopt},
      {"inf", NumberReading::Dot, false, NumberLimit::any(), std::nullopt},
      {"-5", NumberReading::Dot, false, NumberLimit::atLeast(0), std::nullopt},
      {"-5", NumberReading::Dot, false, NumberLimit::any(), -5.0},
      {"0", NumberReading::Locale, false, NumberLimit::above(0), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LineEditDouble edit;
    // The German locale uses a decimal comma and the C locale a dot.
    edit.setLocale(c.comma ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c());
    edit.setText(c.text);
    EXPECT_EQ(readNumberField({&edit, "Size", c.limit, c.reading}), c.value);
  }
}

TEST(NumberFields, TheFirstRefusedFieldIsNamedOnceAndGetsTheFocus) {
  ScriptedPromptService prompts;
  QWidget dialog;
  dialog.setWindowTitle("Options");
  auto* first = new QLineEdit("1", &dialog);
  auto* second = new QLineEdit("abc", &dialog);
  auto* third = new QLineEdit("-5", &dialog);
  // The dialog is shown so that a field inside it can take the focus.
  dialog.show();
  const std::vector<NumberField> fields = {{first, "First", NumberLimit::above(0), NumberReading::Dot},
                                           {second, "Second", NumberLimit::above(0), NumberReading::Dot},
                                           {third, "Third", NumberLimit::above(0), NumberReading::Dot}};
  // The answer is queued before the call, because the check asks a question.
  prompts.answerQuestion(PromptButton::Ok);
  EXPECT_EQ(refuseBadNumberField(dialog.windowTitle(), fields), second);
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Options");
  // For text that is not a number, the message quotes both the field's name and its text.
  EXPECT_EQ(prompts.questions[0].text, "\"Second\" needs a number; \"abc\" is not one.");
  EXPECT_EQ(prompts.questions[0].icon, PromptQuestion::Icon::Warning);
  EXPECT_EQ(dialog.focusWidget(), second);

  second->setText("3");
  prompts.answerQuestion(PromptButton::Ok);
  // With the second field fixed, the third is the first bad one, and its message states the limit
  // instead.
  EXPECT_EQ(refuseBadNumberField(dialog.windowTitle(), fields), third);
  EXPECT_EQ(prompts.questions.back().text, "\"Third\" must be more than 0.");

  third->setText("0.5");
  // Every field reads, so the call returns null and asks no further question.
  EXPECT_EQ(refuseBadNumberField(dialog.windowTitle(), fields), nullptr);
  EXPECT_EQ(prompts.questions.size(), 2u);
}
