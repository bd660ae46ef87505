// The main window's live-flight commands: the live view of the current
// batch with its "Live" tab and its two docks, the GPS start-up file, the
// messages to the receiver and the forwarders of the Live menu.
#include "app/MainWindow.h"

#include "app/ShellExtensions.h"
#include "app/TreeView.h"
#include "controller/Globals.h"
#include "controller/UserSettings.h"
#include "core/PromptService.h"
#include "layers/LayerMetaTypes.h"  // Eigen::Vector3d as a meta type

#include <QDockWidget>
#include <QIcon>
#include <QLayout>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Connects by signature when both ends have them (the registered live view
// of another library).
void connectLiveView(QObject* sender, const char* signalSignature, QObject* receiver, const char* slotSignature) {
  // A missing sender or receiver leaves the connection unmade and reports nothing.
  if (!sender || !receiver) return;
  // Normalizing both signatures lets spellings such as "int, bool" match the meta-object's stored
  // form "int,bool" in the lookups below.
  const QByteArray signal = QMetaObject::normalizedSignature(signalSignature);
  const QByteArray slot = QMetaObject::normalizedSignature(slotSignature);
  // Each end is checked on its own meta-object first, so a live view built without one of these
  // members simply stays unconnected.
  if (sender->metaObject()->indexOfSignal(signal.constData()) < 0) return;
  if (receiver->metaObject()->indexOfSlot(slot.constData()) < 0) return;
  // Prefixing "2" and "1" builds the same strings that Qt's SIGNAL and SLOT macros produce, which
  // lets the string-based connect take signatures chosen at run time.
  QObject::connect(sender, QByteArray("2" + signal).constData(), receiver, QByteArray("1" + slot).constData());
}

// Calls a slot or invokable method without arguments when there is one.
void invokeLive(QObject* target, const char* method) {
  if (!target) return;
  // Only the no-argument overload is looked up, so a method that exists only with parameters is
  // never called from here.
  if (target->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(QByteArray(method) + "()").constData()) < 0)
    return;
  QMetaObject::invokeMethod(target, method);
}

void invokeLiveFlag(QObject* target, const char* method, bool on) {
  if (!target) return;
  // This is the bool-taking form of invokeLive, so "setRenderLabels" is looked up as
  // "setRenderLabels(bool)".
  if (target->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(QByteArray(method) + "(bool)").constData()) <
      0)
    return;
  QMetaObject::invokeMethod(target, method, Q_ARG(bool, on));
}

// The model's point (an Eigen::Vector3d method without arguments), when it
// has one.
std::optional<Eigen::Vector3d> liveModelPoint(QObject* model, const char* method) {
  if (!model) return std::nullopt;
  if (model->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(QByteArray(method) + "()").constData()) < 0)
    return std::nullopt;
  Eigen::Vector3d point;
  // Q_RETURN_ARG needs Eigen::Vector3d known as a meta type, which the LayerMetaTypes include
  // provides. A failed call gives no point instead of an unset vector.
  if (!QMetaObject::invokeMethod(model, method, Q_RETURN_ARG(Eigen::Vector3d, point))) return std::nullopt;
  return point;
}

void sendToReceiver(QObject* model, const QString& message) {
  // The model must be non-null, because it is dereferenced at once. Both callers test
  // liveViewModel before calling.
  if (model->metaObject()->indexOfMethod("sendNmeaMessage(QString)") < 0) return;
  QMetaObject::invokeMethod(model, "sendNmeaMessage", Q_ARG(QString, message));
}

}  // namespace

void MainWindow::createLiveView() {
  // Every live view is built on the batch that is current when the command runs.
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch) {
    PromptQuestion warning;
    warning.icon = PromptQuestion::Icon::Warning;
    warning.title = tr("Must open a batch");
    warning.text = tr("You must open/create a batch before you can create a live view");
    // Only an OK button is offered, and the answer is ignored; the command just ends.
    warning.buttons = static_cast<PromptButtons>(PromptButton::Ok);
    promptService().askQuestion(warning);
    return;
  }
  const ShellExtensions& extensions = shellExtensions();
  // Once a model exists, each further call opens another parentless top-level window on that same
  // model, and WA_DeleteOnClose frees it when it is closed.
  if (liveViewModel) {
    if (extensions.createLiveViewWidget)
      if (QWidget* window = extensions.createLiveViewWidget(liveViewModel, nullptr)) {
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
      }
    return;
  }
  // Nothing to show until the live view is registered.
  if (!extensions.createLiveViewModel) {
    // Without a model factory, the fallback widget is parented to the window but kept in no
    // member, so each call shows another one.
    if (extensions.createLiveView)
      if (QWidget* live = extensions.createLiveView(this, batch)) live->show();
    return;
  }
  // A null result leaves liveViewModel empty, so the next call tries the whole set-up again.
  liveViewModel = extensions.createLiveViewModel(this, batch);
  if (!liveViewModel) return;

  if (extensions.createLiveViewWidget) liveViewWidget = extensions.createLiveViewWidget(liveViewModel, this);
  // Without a widget factory there is no Live tab, but both docks are still built.
  if (liveViewWidget) tabWidget->addTab(liveViewWidget, QIcon(), QStringLiteral("Live"));

  const Qt::DockWidgetAreas sides = Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea;
  gpsInfoDock = new QDockWidget(tr("Gps Info"), this);
  gpsInfoDock->setAllowedAreas(sides);
  addDockWidget(Qt::RightDockWidgetArea, gpsInfoDock);
  // The GPS dock starts hidden, unlike the footprint dock below.
  gpsInfoDock->hide();
  // A zero-margin holder lets the GPS bar fill the dock. The holder is installed even when no bar
  // was created.
  auto* gpsHolder = new QWidget(gpsInfoDock);
  auto* gpsLayout = new QVBoxLayout(gpsHolder);
  gpsLayout->setContentsMargins(0, 0, 0, 0);
  gpsLayout->setSpacing(0);
  if (extensions.createGpsBar) gpsBar = extensions.createGpsBar(liveViewModel, gpsHolder);
  if (gpsBar) gpsLayout->addWidget(gpsBar);
  gpsInfoDock->setWidget(gpsHolder);

  // The Live tab is brought to the front only after the GPS dock exists.
  if (liveViewWidget) tabWidget->setCurrentWidget(liveViewWidget);

  footprintDock = new QDockWidget(tr("Footprint Layers"), this);
  footprintDock->setAllowedAreas(sides);
  footprintList = new CheckListView(footprintDock);
  footprintDock->setWidget(footprintList);
  addDockWidget(Qt::RightDockWidgetArea, footprintDock);

  // The model sends its layer flags, names and an int to the list. The list sends check changes
  // and clicks back to the model.
  connectLiveView(liveViewModel, "footprintLayersChanged(std::vector<bool>,std::vector<QString>,int)", footprintList,
                  "updateModel(std::vector<bool>,std::vector<QString>,int)");
  connectLiveView(footprintList, "checkStateChanged(int,bool)", liveViewModel, "setFootprintLayerState(int,bool)");
  connectLiveView(footprintList, "layerClicked(int)", liveViewModel, "setCurrentFootprintLayer(int)");
  // The refresh runs after the connections exist, so the footprint layers the model reports can
  // reach the new list.
  invokeLive(liveViewModel, "refreshFootprintLayers");
}

void MainWindow::setGpsStartupCommandsFile() {
  std::unique_ptr<QSettings> settings = openUserSettings();
  // An unset key reads as an empty string, which is then shown as the current file.
  const QString current = settings->value(QStringLiteral("GpsStartupFile")).toString();
  PromptQuestion question;
  question.icon = PromptQuestion::Icon::Information;
  question.title = tr("GPS Startup command file");
  question.text = QStringLiteral("Current file: \n") + current + QStringLiteral("\nWould you like to change it?");
  question.buttons = PromptButton::Yes | PromptButton::No;
  // Any answer other than Yes leaves the stored path untouched.
  if (promptService().askQuestion(question) != PromptButton::Yes) return;
  PromptService::OpenFileRequest request;
  request.caption = tr("Select GPS startup command file");
  request.startPath = current;
  request.filters = QStringList{QStringLiteral("Text file (*.txt)")};
  const std::optional<QString> chosen = promptService().askOpenFileName(request);
  // Cancelling the file dialog stores an empty string, which replaces the previous path.
  QString stored = chosen.value_or(QString());
  // Forward slashes become backslashes, for example "C:/gps/start.txt" is stored as
  // "C:\gps\start.txt".
  stored.replace(QLatin1Char('/'), QLatin1Char('\\'));
  settings->setValue(QStringLiteral("GpsStartupFile"), stored);
  // sync() writes the change to storage now, rather than when the settings object is destroyed.
  settings->sync();
}

void MainWindow::sendNmeaMessage() {
  // With no live model, no prompt is shown.
  if (!liveViewModel) return;
  TextRequest request;
  request.title = tr("Nmea Message");
  request.label = tr("Message");
  const std::optional<QString> message = promptService().askText(request);
  // A cancelled prompt gives no value, so nothing is sent.
  if (!message) return;
  sendToReceiver(liveViewModel, *message);
}

void MainWindow::enableBin95Message() {
  // The fixed text is sent unchanged, and only when a live model exists.
  if (liveViewModel) sendToReceiver(liveViewModel, QStringLiteral("$JBIN,95,1"));
}

// These three forwarders do nothing when there is no model or when the model lacks the named
// no-argument method.
void MainWindow::liveOpenKml() { invokeLive(liveViewModel, "addFile"); }
void MainWindow::liveViewSaveAll() { invokeLive(liveViewModel, "saveAll"); }
void MainWindow::newFootprintLayer() { invokeLive(liveViewModel, "newFootprintLayer"); }

void MainWindow::recenterLiveView() {
  if (!liveViewWidget) return;
  // The centre comes from the model but is applied to the widget. If the widget has no matching
  // setViewCenter, invokeMethod returns false and that result is ignored.
  if (const std::optional<Eigen::Vector3d> centre = liveModelPoint(liveViewModel, "getKmlBoundsCentre"))
    QMetaObject::invokeMethod(liveViewWidget, "setViewCenter", Q_ARG(Eigen::Vector3d, *centre));
}

void MainWindow::recenterLiveViewOnLastFootprint() {
  if (!liveViewWidget) return;
  if (const std::optional<Eigen::Vector3d> centre = liveModelPoint(liveViewModel, "getLastFootprintCentre"))
    QMetaObject::invokeMethod(liveViewWidget, "setViewCenter", Q_ARG(Eigen::Vector3d, *centre));
}

void MainWindow::showLastFootprintsChange(bool on) {
  // The display flags go to the live widget, not the model. A missing widget or method makes the
  // call a no-op.
  invokeLiveFlag(liveViewWidget, "setRenderOnlyLastFewFootprints", on);
}
void MainWindow::showUnconfirmedFootprintsChange(bool on) {
  invokeLiveFlag(liveViewWidget, "setRenderUnconfirmedFootprints", on);
}
void MainWindow::showLiveLabels(bool on) { invokeLiveFlag(liveViewWidget, "setRenderLabels", on); }
