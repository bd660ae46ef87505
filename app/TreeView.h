#pragma once
// The tree views of the layer and batch panels and of the live view's
// footprint list.
//
// TreeView reports what the panels act on: the new current index
// (itemChanged), each row whose data changed (dataChanged, one emission per
// row, column 0, before the view's own handling) and right clicks
// (rightClickEvent, after the view's own press handling). The space key is
// passed on to the parent instead of toggling the current row's check box.
//
// CheckListView is a one-column list of check boxes under the header
// "Layers" with its own model: a click reports the row (layerClicked), a
// double click toggles the row's box, a changed box reports the row and its
// state (checkStateChanged).
//
// GUI thread only.

#include <QModelIndex>
#include <QString>
#include <QTreeView>

#include <vector>

class QMouseEvent;
class QStandardItemModel;

class TreeView : public QTreeView {
  Q_OBJECT

 public:
  explicit TreeView(QWidget* parent = nullptr);

 signals:
  void itemChanged(QModelIndex index);
  void dataChanged(QModelIndex index);
  void rightClickEvent(QMouseEvent* event);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

class CheckListView : public TreeView {
  Q_OBJECT

 public:
  explicit CheckListView(QWidget* parent = nullptr);

  QStandardItemModel* checkModel() const { return model_; }

 signals:
  void layerClicked(int row);
  void layerDoubleClicked(int row);  // declared for connections; never emitted
  void checkStateChanged(int row, bool checked);

 public slots:
  // Rows `names` (not editable, checkable, checked where `checked` is set);
  // then row `current` of the top level becomes current.
  void updateModel(std::vector<bool> checked, std::vector<QString> names, int current);
  void clickLayerItem(QModelIndex index);
  void doubleClickLayerItem(QModelIndex index);
  void updateLayerIndexData(QModelIndex index);

 private:
  QStandardItemModel* model_ = nullptr;
};
