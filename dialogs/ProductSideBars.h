#pragma once
// The side-bar panels of the last two product steps. Neither knows the
// batch: each only emits signals, which the main window connects to its
// mesh and ortho commands.

#include <QPushButton>
#include <QWidget>

class Ui_CreateMeshSideBar {
 public:
  QPushButton* pushButtonCreateMesh = nullptr;

  void setupUi(QWidget* panel);
};

class CreateMeshSideBar : public QWidget, public Ui_CreateMeshSideBar {
  Q_OBJECT

 public:
  explicit CreateMeshSideBar(QWidget* parent);

 signals:
  void done();

 private slots:
  void onCreateMeshPressed();
};

class Ui_CreateOrthosSideBar {
 public:
  QPushButton* pushButtonRedoMesh = nullptr;
  QPushButton* pushButtonCreateOrthos = nullptr;

  void setupUi(QWidget* panel);
};

class CreateOrthosSideBar : public QWidget, public Ui_CreateOrthosSideBar {
  Q_OBJECT

 public:
  explicit CreateOrthosSideBar(QWidget* parent);

 signals:
  void done();
  void redoMesh();

 private slots:
  void onCreateOrthosPressed();
  void onRedoMesh();
};
