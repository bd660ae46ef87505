#pragma once
// The action factory of the menus and tool bars.
//
//   createAction(window, tr("Open"), tr("Open a file or project"), window, SLOT(openFile()),
//                fileMenu, fileToolBar, nullptr, ":images/open.png", QKeySequence::Open);
//
// GUI thread only.

#include <QKeySequence>
#include <QString>

class QAction;
class QActionGroup;
class QObject;
class QWidget;

// A new action owned by `parent` (null: nothing is made and null returned)
// with `text`, `tip` as its status and tool tip, the icon loaded from
// `iconPath` when that is not empty and `shortcut` when that is not empty.
// With a `slot` (a SLOT() string) its triggered(bool) is connected to it on
// `receiver` (automatic connection). It is added to `menu`, then to
// `toolBar`, then to `group`, each when given. Not made checkable.
QAction* createAction(QObject* parent, const QString& text, const QString& tip, QObject* receiver,
                      const char* slot, QWidget* menu = nullptr, QWidget* toolBar = nullptr,
                      QActionGroup* group = nullptr, const QString& iconPath = QString(),
                      const QKeySequence& shortcut = QKeySequence());
