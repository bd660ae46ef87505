/*
 * Tests a factory function that builds a QAction under a given owner, connects its trigger to a
 * receiver slot named by a SLOT string, and can add the action to a menu, a tool bar and an action
 * group. It also tests two small widgets: a label that emits clicked for any mouse button, and a
 * table that moves the current cell before it reports a right click. Each test builds its objects
 * on the stack and checks them right after the call.
 */
#include "core/widgets/ActionFactory.h"

#include "core/widgets/MyLabel.h"
#include "core/widgets/TableWidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

namespace {

// Receives the actions' triggers.
class Receiver : public QObject {
  Q_OBJECT

 public:
  // Counts every slot call, so a test can tell whether a trigger reached the receiver at all.
  int calls = 0;
  bool lastChecked = false;

 public slots:
  void act() { ++calls; }
  // Also records the checked flag. The action is made checkable before it is triggered, so the
  // trigger toggles it to true.
  void actChecked(bool checked) {
    ++calls;
    lastChecked = checked;
  }
};

}  // namespace

TEST(ActionFactory, BuildsTheActionFromItsParts) {
  QObject owner;
  Receiver receiver;
  QMenu menu;
  QToolBar toolBar;
  QActionGroup group(nullptr);

  // Passes every optional argument. The checks below show that the status tip is used as the tool
  // tip as well.
  QAction* open = createAction(&owner, "Open", "Open a file or project", &receiver, SLOT(act()), &menu,
                               &toolBar, &group, ":/images/open.png", QKeySequence(QKeySequence::Open));
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->parent(), &owner);
  EXPECT_EQ(open->text(), "Open");
  EXPECT_EQ(open->statusTip(), "Open a file or project");
  EXPECT_EQ(open->toolTip(), "Open a file or project");
  EXPECT_EQ(open->shortcut(), QKeySequence(QKeySequence::Open));
  EXPECT_FALSE(open->isCheckable());
  // Each container must hold exactly this one action, which shows it was added once to each.
  EXPECT_EQ(menu.actions(), QList<QAction*>{open});
  EXPECT_EQ(toolBar.actions(), QList<QAction*>{open});
  EXPECT_EQ(group.actions(), QList<QAction*>{open});
  open->trigger();
  EXPECT_EQ(receiver.calls, 1);

  // Without the optional parts: no icon, no shortcut, added nowhere, and a
  // slot taking the checked state receives it.
  QAction* plain = createAction(&owner, "Sfm Color", "Sfm Color", &receiver, SLOT(actChecked(bool)));
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->icon().isNull());
  EXPECT_TRUE(plain->shortcut().isEmpty());
  // Zero associated objects means the action was added to no menu, tool bar or group.
  EXPECT_EQ(plain->associatedObjects().size(), 0);
  plain->setCheckable(true);
  plain->trigger();
  EXPECT_EQ(receiver.calls, 2);
  EXPECT_TRUE(receiver.lastChecked);

  // No slot: nothing connected.
  QAction* unbound = createAction(&owner, "Show Axis", "Show Axis", &receiver, nullptr);
  unbound->trigger();
  EXPECT_EQ(receiver.calls, 2);
}

TEST(ActionFactory, NullParentMakesNothing) {
  Receiver receiver;
  QMenu menu;
  // Counts the receiver's children first, so the test can show that no action was created under
  // the receiver instead.
  const int before = receiver.children().size();
  // Without an owner the factory returns null and adds nothing to the menu.
  EXPECT_EQ(createAction(nullptr, "Open", "Open", &receiver, SLOT(act()), &menu), nullptr);
  EXPECT_TRUE(menu.actions().isEmpty());
  EXPECT_EQ(receiver.children().size(), before);
}

TEST(ShellSmallWidgets, LabelReportsEveryButton) {
  MyLabel label(nullptr, Qt::Widget);
  QSignalSpy clicks(&label, &MyLabel::clicked);
  // Three presses with three different buttons must give three clicked signals.
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
    QTest::mousePress(&label, button);
  EXPECT_EQ(clicks.count(), 3);
}

TEST(ShellSmallWidgets, TableSelectsTheCellBeforeReportingARightClick) {
  TableWidget table(3, 2);
  table.resize(300, 200);
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 2; ++column) table.setItem(row, column, new QTableWidgetItem("x"));
  table.show();
  // Starts at row 0, so a right click on row 2 shows that the current cell moved.
  table.setCurrentCell(0, 0);

  int selectedRowAtSignal = -1;
  int rightClicks = 0;
  QObject::connect(&table, &TableWidget::rightClickEvent, [&](QMouseEvent* event) {
    ++rightClicks;
    EXPECT_EQ(event->button(), Qt::RightButton);
    // Reading the current row inside the handler shows that the row changed before the signal was
    // emitted.
    selectedRowAtSignal = table.currentRow();
  });
  const QRect cell = table.visualItemRect(table.item(2, 1));
  QTest::mouseClick(table.viewport(), Qt::RightButton, Qt::NoModifier, cell.center());
  EXPECT_EQ(rightClicks, 1);
  EXPECT_EQ(selectedRowAtSignal, 2);

  // A left click moves the current row as usual but must not emit rightClickEvent.
  QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, table.visualItemRect(table.item(1, 0)).center());
  EXPECT_EQ(rightClicks, 1);
  EXPECT_EQ(table.currentRow(), 1);
}

#include "ActionFactoryTest.moc"
