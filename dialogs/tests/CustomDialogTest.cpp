/*
 * Drives CustomDialog forms through a table of cases. Each FormCase builds rows bound to the
 * fields of a fresh Bound. It then scripts the user's edits and a button press for when the dialog
 * shows, and finally checks whether exec accepted and what the bound variables and the getters
 * hold. The fixture sets the default QLocale before the form is built and restores "C" afterwards,
 * so locale formatting stays within one case. A separate test checks that askDouble and askInt
 * report acceptance and write their variable only when accepted.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <optional>

#include "core/widgets/LineEditDouble.h"
#include "core/widgets/tests/WhenShown.h"
#include "dialogs/CustomDialog.h"

namespace {

// The caller's variables a form is bound to.
struct Bound {
  // Each run gets a fresh Bound, so a row whose build lambda sets nothing starts from these zeros.
  double a = 0;
  double b = 0;
  int n = 0;
  int m = 0;
};

// The line edits of the form, in row order.
QList<QLineEdit*> editorsOf(QDialog* dialog) {
  // findChildren returns children in the order they were added, and the cases index the result as
  // row numbers. Editors nested inside other widgets are left out.
  return dialog->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
}

// Clicks the first push button whose text equals button exactly. If none matches, it records a
// non-fatal failure and returns without clicking.
void press(QDialog* dialog, const char* button) {
  for (QPushButton* candidate : dialog->findChildren<QPushButton*>())
    if (candidate->text() == button) {
      QTest::mouseClick(candidate, Qt::LeftButton);
      return;
    }
  ADD_FAILURE() << "no button " << button;
}

struct FormCase {
  const char* name;
  std::optional<QLocale> locale;  // the widgets' locale; none: "C"
  std::function<void(CustomDialog&, Bound&)> build;
  std::function<void(QDialog*)> user;  // what the user does; ends with Ok or Cancel
  // Compared with whether exec returned QDialog::Accepted.
  bool accepted;
  std::function<void(const CustomDialog&, const Bound&)> check;
};

class CustomDialogForms : public ::testing::TestWithParam<FormCase> {
 protected:
  // Set in SetUp because widgets created later in build take their locale from the default. A case
  // with no locale gets "C".
  void SetUp() override { QLocale::setDefault(GetParam().locale.value_or(QLocale::c())); }
  // Restores "C" so the next case or suite does not inherit a comma locale.
  void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

const FormCase formCases[] = {
    {"RejectLeavesTheBoundValues", std::nullopt,
     [](CustomDialog& form, Bound& bound) {
       bound.a = 1.5;
       bound.n = 7;
       form.addDouble("Radius", &bound.a);
       form.addInt("Count", &bound.n);
     },
     [](QDialog* dialog) {
       // setText changes the editors without typing. Cancel must still leave 1.5 and 7, although
       // both editors hold 9.
       editorsOf(dialog)[0]->setText("9");
       editorsOf(dialog)[1]->setText("9");
       press(dialog, "Cancel");
     },
     false,
     [](const CustomDialog&, const Bound& bound) {
       EXPECT_EQ(bound.a, 1.5);
       EXPECT_EQ(bound.n, 7);
     }},
    {"ACommaLocaleShowsAndReadsWithAComma", QLocale(QLocale::German, QLocale::Germany),
     [](CustomDialog& form, Bound& bound) {
       bound.a = 2.5;
       form.addDouble("Radius", &bound.a);
     },
     [](QDialog* dialog) {
       // Under the German locale, 2.5 is shown as "2,5", and "3,75" is read back as 3.75.
       EXPECT_EQ(editorsOf(dialog)[0]->text(), "2,5");
       editorsOf(dialog)[0]->setText("3,75");
       press(dialog, "Ok");
     },
     true, [](const CustomDialog&, const Bound& bound) { EXPECT_EQ(bound.a, 3.75); }},
    {"TwelveDigitsHideRoundingAndLargeValuesUseExponents", std::nullopt,
     [](CustomDialog& form, Bound& bound) {
       bound.a = 0.1;
       bound.b = 1e12;
       form.addDouble("Small", &bound.a);
       form.addDouble("Large", &bound.b);
     },
     [](QDialog* dialog) {
       // 0.1 is shown without its binary rounding digits, and 1e12 is shown in exponent form. Both
       // texts read back to exactly the same doubles on Ok.
       EXPECT_EQ(editorsOf(dialog)[0]->text(), "0.1");
       EXPECT_EQ(editorsOf(dialog)[1]->text(), "1e+12");
       press(dialog, "Ok");
     },
     true,
     [](const CustomDialog&, const Bound& bound) {
       EXPECT_EQ(bound.a, 0.1);
       EXPECT_EQ(bound.b, 1e12);
     }},
    {"RowsThatAreNotNumbersOrBelowTheirLimitKeepTheFormOpen", std::nullopt,
     [](CustomDialog& form, Bound& bound) {
       bound.n = 4;
       bound.m = 5;
       bound.a = 1;
       form.addInt("Half", &bound.n);
       form.addInt("Empty", &bound.m);
       // NumberLimit::above(0) refuses 0 and negatives, so the -5 typed below is refused.
       form.addDouble("Radius", &bound.a, NumberLimit::above(0));
     },
     [](QDialog* dialog) {
       EXPECT_EQ(editorsOf(dialog)[0]->text(), "4");
       editorsOf(dialog)[0]->setText("7.5");
       editorsOf(dialog)[1]->setText("");
       editorsOf(dialog)[2]->setText("-5");
       // Each Ok stops at the first bad row and focuses it. "7.5" is not a whole number, "" is no
       // number, and "-5" is not above 0. The loop checks that the focused row is the next one in
       // order, then mends it, so three presses visit rows 0, 1 and 2. The fourth press is
       // accepted.
       for (int mended = 0; mended < 3; ++mended) {
         press(dialog, "Ok");
         EXPECT_TRUE(dialog->isVisible());
         EXPECT_EQ(dialog->focusWidget(), editorsOf(dialog)[mended]);
         // The int rows take 0, which they allow with no limit. The Radius row takes 0.5 because 0
         // would fail above(0).
         editorsOf(dialog)[mended]->setText(mended == 2 ? "0.5" : "0");
       }
       press(dialog, "Ok");
     },
     true,
     [](const CustomDialog&, const Bound& bound) {
       EXPECT_EQ(bound.n, 0);
       EXPECT_EQ(bound.m, 0);
       EXPECT_EQ(bound.a, 0.5);
     }},
    {"TwoRowsOfOneNameAreBothWrittenAndTheGettersSeeTheLater", std::nullopt,
     [](CustomDialog& form, Bound& bound) {
       form.addDouble("Value", &bound.a);
       form.addDouble("Value", &bound.b);
       form.addText("Name", "first");
       form.addText("Name", "second");
     },
     [](QDialog* dialog) {
       // Text rows are line edits as well, so two double rows and two text rows make four editors.
       ASSERT_EQ(editorsOf(dialog).size(), 4);
       editorsOf(dialog)[0]->setText("1");
       editorsOf(dialog)[1]->setText("2");
       press(dialog, "Ok");
     },
     true,
     [](const CustomDialog& form, const Bound& bound) {
       EXPECT_EQ(bound.a, 1);
       EXPECT_EQ(bound.b, 2);
       // Both double rows of the name "Value" were written, but a name lookup gives the later
       // "Name" row.
       EXPECT_EQ(form.getText("Name"), "second");
     }},
    {"TheFirstEditableRowAfterANoteHasTheFocus", std::nullopt,
     [](CustomDialog& form, Bound& bound) {
       form.addLabel("Removes points far from their neighbours");
       form.addDouble("Radius", &bound.a);
       form.addInt("Count", &bound.n);
     },
     [](QDialog* dialog) {
       // The label takes no focus, so the first editor row, a LineEditDouble, has it.
       EXPECT_EQ(dialog->focusWidget(), editorsOf(dialog)[0]);
       EXPECT_TRUE(qobject_cast<LineEditDouble*>(dialog->focusWidget()));
       press(dialog, "Ok");
     },
     true, [](const CustomDialog&, const Bound&) {}},
    {"AnEmptyComboGivesMinusOneAndNoText", std::nullopt,
     [](CustomDialog& form, Bound&) {
       // An empty list with index 0 leaves no selection, so the getters give -1 and "".
       form.addComboBox("Layer", QStringList(), 0);
       form.addComboBox("Class", std::vector<std::string>{"ground", "roof"}, 1);
     },
     [](QDialog* dialog) { press(dialog, "Ok"); }, true,
     [](const CustomDialog& form, const Bound&) {
       EXPECT_EQ(form.getComboBoxIndex("Layer"), -1);
       EXPECT_EQ(form.getComboBoxText("Layer"), "");
       EXPECT_EQ(form.getComboBoxIndex("Class"), 1);
       EXPECT_EQ(form.getComboBoxText("Class"), "roof");
       // An unknown name gives -1 or an empty string rather than failing.
       EXPECT_EQ(form.getComboBoxIndex("Missing"), -1);
       EXPECT_EQ(form.getText("Missing"), "");
     }},
};

}  // namespace

TEST_P(CustomDialogForms, AsTheUserLeavesThem) {
  const FormCase& c = GetParam();
  Bound bound;
  CustomDialog form("Parameters", nullptr);
  c.build(form, bound);
  // Armed before exec, which blocks until the scripted press closes the dialog.
  whenShown<QDialog>([&c](QDialog* dialog) { c.user(dialog); });
  EXPECT_EQ(form.exec() == QDialog::Accepted, c.accepted);
  c.check(form, bound);
}

// Names each generated test after its case's name field.
INSTANTIATE_TEST_SUITE_P(CustomDialog, CustomDialogForms, ::testing::ValuesIn(formCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CustomDialog, AskDoubleAndAskIntAnswerWhetherAcceptedAndWriteOnlyThen) {
  double value = 2;
  whenShown<QDialog>([](QDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Scale");
    editorsOf(dialog)[0]->setText("5");
    press(dialog, "Cancel");
  });
  // Cancel after typing 5: askDouble returns false and value keeps 2.
  EXPECT_FALSE(askDouble("Scale", nullptr, "Factor", &value));
  EXPECT_EQ(value, 2);
  whenShown<QDialog>([](QDialog* dialog) {
    editorsOf(dialog)[0]->setText("5");
    press(dialog, "Ok");
  });
  EXPECT_TRUE(askDouble("Scale", nullptr, "Factor", &value));
  EXPECT_EQ(value, 5);

  int count = 3;
  whenShown<QDialog>([](QDialog* dialog) {
    editorsOf(dialog)[0]->setText("12");
    // reject() closes the dialog without a button, and askInt treats this like Cancel.
    dialog->reject();
  });
  EXPECT_FALSE(askInt("Views", nullptr, "Count", &count));
  EXPECT_EQ(count, 3);
  whenShown<QDialog>([](QDialog* dialog) {
    editorsOf(dialog)[0]->setText("12");
    press(dialog, "Ok");
  });
  EXPECT_TRUE(askInt("Views", nullptr, "Count", &count));
  EXPECT_EQ(count, 12);
}
