/*
 * Builds the two side-bar panels and turns their button clicks into the panels' own signals.
 * Create Mesh and Create Orthos each emit done(), and Redo Mesh emits redoMesh(). The connections
 * use the string SIGNAL/SLOT form, which is checked only at run time, so the slot names must match
 * the declared slots exactly.
 */
#include "dialogs/ProductSideBars.h"

#include "dialogs/FormParts.h"

#include <QCoreApplication>
#include <QGridLayout>

void Ui_CreateMeshSideBar::setupUi(QWidget* panel) {
  panel->setObjectName(QStringLiteral("CreateMeshSideBar"));
  panel->setWindowTitle(QCoreApplication::translate("CreateMeshSideBar", "Create Mesh Side Bar"));
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(4, 5, 4, 5);
  pushButtonCreateMesh = named(
      new QPushButton(QCoreApplication::translate("CreateMeshSideBar", "Create Mesh"), panel), "pushButtonCreateMesh");
  pushButtonCreateMesh->setMinimumHeight(40);
  grid->addWidget(pushButtonCreateMesh, 0, 0);
  // The stretching row below keeps the button at the top of a taller panel.
  grid->setRowStretch(1, 1);
}

CreateMeshSideBar::CreateMeshSideBar(QWidget* parent) : QWidget(parent) {
  setupUi(this);
  connect(pushButtonCreateMesh, SIGNAL(clicked()), this, SLOT(onCreateMeshPressed()));
}

void CreateMeshSideBar::onCreateMeshPressed() { emit done(); }

void Ui_CreateOrthosSideBar::setupUi(QWidget* panel) {
  panel->setObjectName(QStringLiteral("CreateOrthosSideBar"));
  panel->setWindowTitle(QCoreApplication::translate("CreateOrthosSideBar", "Create Orthos Side Bar"));
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(4, 5, 4, 5);
  pushButtonRedoMesh = named(new QPushButton(QCoreApplication::translate("CreateOrthosSideBar", "Redo Mesh"), panel),
                             "pushButtonRedoMesh");
  pushButtonCreateOrthos = named(
      new QPushButton(QCoreApplication::translate("CreateOrthosSideBar", "Create Orthos"), panel),
      "pushButtonCreateOrthos");
  pushButtonCreateOrthos->setMinimumHeight(40);
  grid->addWidget(pushButtonRedoMesh, 0, 0);
  // Column 1 takes the spare width, so Redo Mesh keeps its own width while Create Orthos, which
  // spans both columns, fills the row.
  grid->setColumnStretch(1, 1);
  grid->addWidget(pushButtonCreateOrthos, 1, 0, 1, 2);
  grid->setRowStretch(2, 1);
}

CreateOrthosSideBar::CreateOrthosSideBar(QWidget* parent) : QWidget(parent) {
  setupUi(this);
  connect(pushButtonCreateOrthos, SIGNAL(clicked()), this, SLOT(onCreateOrthosPressed()));
  connect(pushButtonRedoMesh, SIGNAL(clicked()), this, SLOT(onRedoMesh()));
}

void CreateOrthosSideBar::onCreateOrthosPressed() { emit done(); }

void CreateOrthosSideBar::onRedoMesh() { emit redoMesh(); }
