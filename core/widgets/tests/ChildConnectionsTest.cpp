/*
 * Tests disconnectFromChildren, which cuts the connections whose sender is a descendant of the
 * given window and whose receiver is the window itself, for member slots and functors alike. It
 * leaves every other connection alone. The test emits signals after the cut and uses counters to
 * show which connections survived.
 */
#include "core/widgets/ChildConnections.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace {

// A window with a field inside a group box, as the dialogs lay them out.
struct Form : QWidget {
  // The field sits inside the group box, so it is a grandchild of the form, not a direct child.
  Form() {
    group = new QGroupBox(this);
    field = new QLineEdit(group);
    label = new QLabel(this);
  }
  void onEdit() { ++reachedMember; }
  QGroupBox* group;
  QLineEdit* field;
  QLabel* label;
  int reachedMember = 0;
  int reachedFunctor = 0;
};

}  // namespace

TEST(ChildConnections, CutOnlyWhatLeadsFromADescendantToTheWindow) {
  Form form;
  QObject outside;
  int reachedOutside = 0, titleChanges = 0;
  QObject::connect(form.field, &QLineEdit::editingFinished, &form, &Form::onEdit);
  // A functor with the form as its context counts as a connection to the window, so it is cut too.
  QObject::connect(form.field, &QLineEdit::textChanged, &form, [&form] { ++form.reachedFunctor; });
  QObject::connect(form.field, &QLineEdit::editingFinished, &outside, [&] { ++reachedOutside; });
  QObject::connect(form.field, &QLineEdit::textChanged, form.label, &QLabel::setText);
  // The form is the sender here, not a descendant, so this connection must survive.
  QObject::connect(&form, &QWidget::windowTitleChanged, &form, [&] { ++titleChanges; });

  disconnectFromChildren(form);
  form.field->setText("12");
  emit form.field->editingFinished();
  form.setWindowTitle("Form");

  EXPECT_EQ(form.reachedMember, 0);
  EXPECT_EQ(form.reachedFunctor, 0);
  EXPECT_EQ(reachedOutside, 1);            // another receiver
  EXPECT_EQ(form.label->text(), "12");     // one child to another
  EXPECT_EQ(titleChanges, 1);              // the window's own signal
}
