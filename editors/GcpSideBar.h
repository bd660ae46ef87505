#pragma once
// The workflow side bar of the control-point step: the tree of the batch's
// control points with the photos that see each (and the error of each mark),
// stepping through the observations, the scene fits that use the marks,
// adding control points from a file and the two error figures. Holds its
// batch while it exists. GUI thread only.

#include <QModelIndex>
#include <QWidget>

#include <memory>
#include <vector>

class Batch;
class QCheckBox;
class QLabel;
class QPushButton;
class QStandardItemModel;
class TreeView;

class GcpSideBar : public QWidget {
  Q_OBJECT

 public:
  GcpSideBar(QWidget* parent, std::shared_ptr<Batch> batch);
  ~GcpSideBar() override;

  QStandardItemModel* model() const { return model_.get(); }
  const std::vector<std::vector<int>>& lookup() const { return lookup_; }

  TreeView* treeView = nullptr;
  QPushButton* pushButtonPrev = nullptr;
  QPushButton* pushButtonCurrent = nullptr;
  QPushButton* pushButtonNext = nullptr;
  QCheckBox* checkBoxShowLabels = nullptr;
  QPushButton* pushButtonAddGcp = nullptr;
  QPushButton* pushButtonAdjustHeight = nullptr;
  QPushButton* pushButtonRigid = nullptr;
  QPushButton* pushButtonRevert = nullptr;
  QPushButton* pushButtonBundleAdjust = nullptr;
  QLabel* labelGcpError = nullptr;
  QLabel* labelPointError = nullptr;
  QPushButton* pushButtonUpdateErrors = nullptr;
  QPushButton* pushButtonBack = nullptr;
  QPushButton* pushButtonDone = nullptr;

 signals:
  void viewIndexChanged(int index);
  void gcpIndexChanged(int index);

 public slots:
  void onTableViewItemChanged(const QModelIndex& index);
  void updateModel();
  void updateModelIndex(int index);
  void updateLookup();
  void addGcpDialog();
  void addGcpDialog(const QString& file);
  void updateErrorLabels();
  void updateError();
  void done();

 private:
  std::unique_ptr<QStandardItemModel> model_;
  std::shared_ptr<Batch> batch_;
  std::vector<std::vector<int>> lookup_;
};
