// A dialog destroyed while one of its fields holds an edit: the field
// finishes the edit as the base destructors hide the dialog, and none of the
// dialog's own members may act on it then.

#include <gtest/gtest.h>

#include <QLineEdit>

#include <memory>
#include <vector>

#include "core/testing/FocusedField.h"
#include "core/testing/ScriptedPromptService.h"
#include "dialogs/CalculatorDialog.h"

namespace {

// Counts the changes of `edit`'s text.
std::function<int()> countTextChanges(QLineEdit* edit, QObject& context) {
  auto changes = std::make_shared<int>(0);
  QObject::connect(edit, &QLineEdit::textChanged, &context, [changes] { ++*changes; });
  return [changes] { return *changes; };
}

// The calculator with a camera filled in.
std::unique_ptr<QWidget> calculatorWithCamera() {
  auto dialog = std::make_unique<CalculatorDialog>(nullptr);
  dialog->lineEditImageWidth->setText("7360");
  dialog->lineEditImageHeight->setText("4912");
  dialog->lineEditFocalLength->setText("28");
  return dialog;
}

template <class Window, class Field>
std::function<QLineEdit*(QWidget&)> windowField(Field* Window::*member) {
  return [member](QWidget& window) -> QLineEdit* { return dynamic_cast<Window&>(window).*member; };
}

}  // namespace

TEST(EditLeftOnClose, ReachesNoMemberOfTheDestroyedDialog) {
  using C = CalculatorDialog;
  const std::vector<FieldEditCase> cases = {
      // A resolution gives the height above ground, and the other way round.
      {"CalculatorDialog / Resolution", calculatorWithCamera, windowField(&C::lineEditGroundRes), windowField(&C::lineEditSpeed),
       "0.02", "0.03",
       [](QWidget& w, QObject& context) {
         return countTextChanges(dynamic_cast<C&>(w).lineEditHeightAboveGroundLevel, context);
       }},
      {"CalculatorDialog / Height above ground level", calculatorWithCamera,
       windowField(&C::lineEditHeightAboveGroundLevel), windowField(&C::lineEditSpeed), "100", "150",
       [](QWidget& w, QObject& context) { return countTextChanges(dynamic_cast<C&>(w).lineEditGroundRes, context); }},
  };
  ScriptedPromptService prompts;
  for (const FieldEditCase& c : cases) expectEditLeftInADestroyedWindowReachesNothing(c);
  EXPECT_TRUE(prompts.questions.empty());
}
