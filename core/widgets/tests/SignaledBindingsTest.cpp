/*
 * Tests two-way bindings between signaled values and widgets: a bool with a checkable action and a
 * check box, an int with the checked entry of an action group, and a double with a numeric line
 * edit. A change on any side updates the others, and valueChanged fires once for each real change.
 */
#include "core/widgets/SignaledBindings.h"

#include "core/SignaledValues.h"
#include "core/widgets/LineEditDouble.h"
#include "core/widgets/MyActionGroup.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLocale>

#include <vector>

TEST(SignaledBindings, BoolKeepsActionAndCheckBoxInStep) {
  SignaledBool setting(true);
  QAction action("Show Axis");
  QCheckBox box;
  int changes = 0;
  QObject::connect(&setting, &SignaledBool::valueChanged, [&] { ++changes; });
  // Binding makes the action checkable and copies the current value into the action and the box.
  syncAction(setting, &action);
  syncCheckBox(setting, &box);
  EXPECT_TRUE(action.isCheckable());
  EXPECT_TRUE(action.isChecked());
  EXPECT_TRUE(box.isChecked());

  action.toggle();  // the user unticks the menu entry
  EXPECT_FALSE(setting.value());
  EXPECT_FALSE(box.isChecked());
  // The user's toggle gives exactly one change, even though the box is updated as well.
  EXPECT_EQ(changes, 1);

  box.click();  // the user ticks the box
  EXPECT_TRUE(setting.value());
  EXPECT_TRUE(action.isChecked());
  EXPECT_EQ(changes, 2);

  setting.set(false);  // the program changes the setting
  EXPECT_FALSE(action.isChecked());
  EXPECT_FALSE(box.isChecked());
  EXPECT_EQ(changes, 3);
}

TEST(SignaledBindings, IntFollowsTheActionGroup) {
  QObject owner;
  auto* group = new MyActionGroup(&owner);
  std::vector<QAction*> actions;
  for (const char* name : {"Sfm Color", "Sfm Error", "Sfm Scale"}) {
    QAction* action = group->addAction(name);
    action->setCheckable(true);
    actions.push_back(action);
  }
  actions[0]->setChecked(true);
  SignaledInt setting(0, 0, 2);
  std::vector<int> emitted;
  QObject::connect(&setting, &SignaledInt::valueChanged, [&](int v) { emitted.push_back(v); });
  std::vector<int> items;
  QObject::connect(group, &MyActionGroup::itemChanged, [&](int i) { items.push_back(i); });
  // Bound after the first entry is checked, which matches the setting's starting value of 0.
  syncAction(setting, group);

  // Triggering the checkable third entry checks it and sets the setting to its index, 2.
  actions[2]->trigger();  // the user picks the third entry
  EXPECT_EQ(setting.value(), 2);
  EXPECT_TRUE(actions[2]->isChecked());

  setting.set(1);  // the program changes the setting
  // A program change checks the matching entry, and the group unchecks the previous one.
  EXPECT_TRUE(actions[1]->isChecked());
  EXPECT_FALSE(actions[2]->isChecked());

  // Indices outside the group leave the checked entry as it is.
  group->setItem(7);  // out of range: nothing
  group->setItem(-1);
  EXPECT_TRUE(actions[1]->isChecked());
  EXPECT_EQ(items, std::vector<int>{2});  // setItem never reports back
  // One emission for each change: 2 from the user and 1 from the program.
  EXPECT_EQ(emitted, (std::vector<int>{2, 1}));
}

TEST(LineEditDouble, ShowsAndReadsNumbers) {
  LineEditDouble field(nullptr, 0.1);
  field.setLocale(QLocale::c());
  field.setValue(0.1);
  EXPECT_EQ(field.text(), "0.1");
  field.setValue(1.0 / 3.0);
  // A third shows twelve significant digits, and a whole number prints without decimals.
  EXPECT_EQ(field.text(), "0.333333333333");
  field.setValue(1234567.0);
  EXPECT_EQ(field.text(), "1234567");

  struct Case { const char* text; double value; };
  // Text that is not wholly a number, including trailing letters and empty text, reads as 0.
  const Case cases[] = {{"2.5", 2.5}, {"-1e3", -1000}, {"abc", 0}, {"", 0}, {"1.5x", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    field.setText(c.text);
    EXPECT_EQ(field.getValue(), c.value);
    std::vector<double> emitted;
    auto connection = QObject::connect(&field, &LineEditDouble::valueChanged, [&](double v) { emitted.push_back(v); });
    // editingFinished makes the field emit valueChanged once, with the value it reads.
    emit field.editingFinished();
    QObject::disconnect(connection);
    EXPECT_EQ(emitted, std::vector<double>{c.value});
  }
}

TEST(LineEditDouble, FollowsAndClampsItsSetting) {
  SignaledDouble setting(2, 1, 10);
  LineEditDouble field;
  field.setLocale(QLocale::c());
  // connectTo shows the setting's current value, 2, at once.
  field.connectTo(setting);
  EXPECT_EQ(field.text(), "2");
  int changes = 0;
  QObject::connect(&setting, &SignaledDouble::valueChanged, [&] { ++changes; });

  field.setText("50");  // outside the limits: stored clamped, field shows it
  field.emitValue();
  EXPECT_EQ(setting.value(), 10);
  EXPECT_EQ(field.text(), "10");
  EXPECT_EQ(changes, 1);

  // 99 clamps to 10, the value already stored, so the setting does not change and the field keeps
  // the typed 99.
  field.setText("99");  // clamps to the stored value: nothing announced
  field.emitValue();
  EXPECT_EQ(field.text(), "99");
  EXPECT_EQ(changes, 1);

  // A program change reaches the field and counts as one change.
  setting.set(4.25);
  EXPECT_EQ(field.text(), "4.25");
  EXPECT_EQ(changes, 2);
}
