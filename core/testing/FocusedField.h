#pragma once
// Test helpers for a window that loses a field's focus while it is closed
// or destroyed (GUI tests only: needs QtWidgets and QtTest).
//
//   ASSERT_TRUE(focusField(*dialog, *dialog->lineEditSpeed));
//   typeInto(*dialog->lineEditSpeed, "100");
//   dialog.reset();  // the field finishes its edit as the window goes

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

// Shows `window`, waits until it is the active window and gives `field` the
// keyboard focus as a click into it does. False when the window never
// became active or the field cannot take the focus (hidden, disabled).
inline bool focusField(QWidget& window, QWidget& field) {
  window.show();
  window.activateWindow();
  if (!QTest::qWaitForWindowActive(&window)) return false;
  field.setFocus(Qt::MouseFocusReason);
  return QApplication::focusWidget() == &field;
}

// Replaces the text of the focused `field` by typing `text` key by key, so
// that the field counts it as the user's edit.
inline void typeInto(QLineEdit& field, const QString& text) {
  field.selectAll();
  QTest::keyClick(&field, Qt::Key_Backspace);
  QTest::keyClicks(&field, text);
}

// One field of a window whose own members act on the field's finished edit
// (Enter or leaving the field).
struct FieldEditCase {
  const char* name;
  std::function<std::unique_ptr<QWidget>()> open;
  std::function<QLineEdit*(QWidget&)> field;
  std::function<QWidget*(QWidget&)> elsewhere;  // another field of the window
  QString firstText, secondText;                // two edits the members act on differently
  // Counts, from outside the window, what its members do on a finished edit;
  // connections it makes use `context`, which outlives the window.
  std::function<std::function<int()>(QWidget& window, QObject& context)> watch;
};

// An edit finished by moving the focus to another field reaches the window's
// members (the count grows: the case is sound); an edit left in the field
// when the window is destroyed reaches nothing of it.
inline void expectEditLeftInADestroyedWindowReachesNothing(const FieldEditCase& c) {
  SCOPED_TRACE(c.name);
  QObject context;
  std::unique_ptr<QWidget> window = c.open();
  QLineEdit* field = c.field(*window);
  QWidget* elsewhere = c.elsewhere(*window);
  ASSERT_TRUE(field && elsewhere);
  const std::function<int()> count = c.watch(*window, context);

  ASSERT_TRUE(focusField(*window, *field));
  typeInto(*field, c.firstText);
  const int before = count();
  elsewhere->setFocus(Qt::TabFocusReason);
  ASSERT_GT(count(), before) << "the finished edit does not reach the window";

  field->setFocus(Qt::MouseFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), field);
  typeInto(*field, c.secondText);
  const int left = count();
  window.reset();
  EXPECT_EQ(count(), left);
}
