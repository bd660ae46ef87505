/*
 * Builds the first workflow side bar, with two group boxes (batch setup and processing) and a
 * spacer that pushes them to the top. Its three buttons are wired straight to main-window slots,
 * but only when the controller's main-window host is a MainWindow; otherwise the bar shows buttons
 * that do nothing. The start button leads to runWorkflowStart, which can replace this very side
 * bar while its click is still being delivered.
 */
#include "app/ProjectStartSideBar.h"

#include "app/MainWindow.h"
#include "controller/Globals.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpacerItem>

namespace {

// The context "ProjectStartSideBar" is the name under which translations for these strings are
// looked up.
QString sideBarText(const char* text) { return QCoreApplication::translate("ProjectStartSideBar", text); }

QPushButton* makeSideBarButton(QWidget* parent, const char* name, const char* text) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(sideBarText(text));
  // Every button is at least 25 pixels high, while its width is left to the layout.
  button->setMinimumSize(0, 25);
  return button;
}

}  // namespace

ProjectStartSideBar::ProjectStartSideBar(QWidget* parent, std::shared_ptr<Batch> /*batch*/) : QWidget(parent) {
  setObjectName(QStringLiteral("ProjectStartSideBar"));
  resize(162, 580);
  setWindowTitle(sideBarText("Project Start Side Bar"));
  auto* outer = new QGridLayout(this);
  outer->setObjectName(QStringLiteral("gridLayout_3"));
  outer->setContentsMargins(4, 5, 4, 5);

  auto* setup = new QGroupBox(this);
  setup->setObjectName(QStringLiteral("groupBox"));
  setup->setTitle(sideBarText("Batch Setup"));
  auto* setupLayout = new QGridLayout(setup);
  setupLayout->setObjectName(QStringLiteral("gridLayout"));
  pushButtonEditPhotos = makeSideBarButton(setup, "pushButtonEditPhotos", "Edit Photos/Intrinsics");
  setupLayout->addWidget(pushButtonEditPhotos, 0, 0);
  pushButtonEditControlPoints = makeSideBarButton(setup, "pushButtonEditControlPoints", "Edit Control Points");
  setupLayout->addWidget(pushButtonEditControlPoints, 1, 0);
  outer->addWidget(setup, 0, 0);

  auto* processing = new QGroupBox(this);
  processing->setObjectName(QStringLiteral("groupBox_2"));
  processing->setTitle(sideBarText("Processing"));
  auto* processingLayout = new QGridLayout(processing);
  processingLayout->setObjectName(QStringLiteral("gridLayout_2"));
  pushButtonStartProcessing = makeSideBarButton(processing, "pushButtonStartProcessing", "Start Processing");
  processingLayout->addWidget(pushButtonStartProcessing, 0, 0);
  outer->addWidget(processing, 1, 0);

  outer->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
  // Qt matches any slots of this widget named on_<objectName>_<signal> against the object names
  // set above, so renaming a button would break such a connection.
  QMetaObject::connectSlotsByName(this);

  // If the host is null, or its widget is not a MainWindow, the constructor returns early and
  // leaves the buttons unconnected.
  MainWindowHost* host = getGlobals()->mainWindow;
  auto* window = host ? qobject_cast<MainWindow*>(host->mainWindowWidget()) : nullptr;
  if (!window) return;
  connect(pushButtonEditPhotos, &QPushButton::clicked, window, &MainWindow::showCameraInfoView);
  connect(pushButtonEditControlPoints, &QPushButton::clicked, window, &MainWindow::showControlPointsWindow);
  // Start Processing calls runWorkflowStart(false): a photo check, the options dialog and a save,
  // then the SfM steps. On success the side bar switches to state 2, and this widget is released
  // through releaseSideBar.
  connect(pushButtonStartProcessing, &QPushButton::clicked, window, &MainWindow::startProcessing);
}
