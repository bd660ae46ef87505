/*
 * Wraps Qt's tree view so the panels get plain signals: the overridden current-change,
 * data-change, key and mouse handlers pass to the base and emit per-index signals. CheckListView
 * owns a one-column standard item model. It turns its own click, double-click and per-row
 * data-change signals into row numbers and check states.
 */
#include "app/TreeView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>

TreeView::TreeView(QWidget* parent) : QTreeView(parent) {}

void TreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeView::currentChanged(current, previous);
  emit itemChanged(current);
}

void TreeView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  // Each row from topLeft to bottomRight is reported once, in column 0, even when only other
  // columns changed.
  for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
    emit dataChanged(topLeft.sibling(row, 0));
  QTreeView::dataChanged(topLeft, bottomRight, roles);
}

void TreeView::keyPressEvent(QKeyEvent* event) {
  // The space key would toggle the current row's check box.
  if (event->key() == Qt::Key_Space) {
    // An ignored event propagates to the parent widget.
    event->ignore();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void TreeView::mousePressEvent(QMouseEvent* event) {
  QTreeView::mousePressEvent(event);
  if (event->button() == Qt::RightButton) emit rightClickEvent(event);
}

CheckListView::CheckListView(QWidget* parent) : TreeView(parent) {
  model_ = new QStandardItemModel(0, 1, this);
  setModel(model_);
  connect(this, &QAbstractItemView::clicked, this, &CheckListView::clickLayerItem);
  connect(this, &QAbstractItemView::doubleClicked, this, &CheckListView::doubleClickLayerItem);
  // qOverload picks the one-index signal, not the inherited protected handler of the same name.
  connect(this, qOverload<QModelIndex>(&TreeView::dataChanged), this, &CheckListView::updateLayerIndexData);
}

void CheckListView::updateModel(std::vector<bool> checked, std::vector<QString> names, int current) {
  model_->clear();
  // clear() also removes the header items, so the header is set again after it.
  model_->setHorizontalHeaderLabels({QStringLiteral("Layers")});
  for (size_t i = 0; i < names.size(); ++i) {
    auto* item = new QStandardItem(names[i]);
    item->setEditable(false);
    item->setCheckable(true);
    // Rows beyond the end of `checked` come out unchecked.
    item->setCheckState(i < checked.size() && checked[i] ? Qt::Checked : Qt::Unchecked);
    model_->appendRow(item);
  }
  // A `current` outside the rows gives an invalid index.
  setCurrentIndex(model_->index(current, 0));
}

void CheckListView::clickLayerItem(QModelIndex index) {
  if (index.isValid()) emit layerClicked(index.row());
}

void CheckListView::doubleClickLayerItem(QModelIndex index) {
  if (!index.isValid()) return;
  QStandardItem* item = model_->itemFromIndex(index);
  if (!item) return;
  // Changing the check state changes the model's data, which reaches updateLayerIndexData, so
  // checkStateChanged follows with the new state.
  item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void CheckListView::updateLayerIndexData(QModelIndex index) {
  if (!index.isValid()) return;
  // A partially checked box counts as unchecked.
  emit checkStateChanged(index.row(), index.data(Qt::CheckStateRole).toInt() == Qt::Checked);
}
