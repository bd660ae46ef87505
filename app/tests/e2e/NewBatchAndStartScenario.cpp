// A project's road from the File menu's "New Batch" to the reconstruction check in the
// shown window, through the program's own dialogs: the new batch dialog
// filled with keystrokes, then, on the flight's project, "Start Processing"
// on the project-start panel and the batch options dialog accepted as it
// stands.
#include "app/tests/e2e/E2eDriver.h"

#include "app/MainWindow.h"
#include "app/ProjectStartSideBar.h"
#include "batch/Batch.h"
#include "controller/Globals.h"
#include "dialogs/BatchOptionsDialog.h"
#include "dialogs/NewBatchDialog.h"
#include "dialogs/tests/ModalScript.h"
#include "scene/Scene.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>

namespace {

// Generous bounds on the waits for the window to get somewhere; a run that
// gets there sooner goes on at once.
constexpr int kDialogSeconds = 120;
constexpr int kProcessingSeconds = 540;

std::string joined(const QStringList& names) { return names.join(QLatin1Char(',')).toStdString(); }

// Presses the dialog box's button `which`; a dialog of another kind is
// cancelled and noted.
template <class Dialog>
void pressInDialog(QDialog* shown, QDialogButtonBox::StandardButton which, const std::function<void(Dialog&)>& fill) {
  auto* dialog = dynamic_cast<Dialog*>(shown);
  if (!dialog) {
    shown->reject();
    return;
  }
  if (fill) fill(*dialog);
  QTest::mouseClick(dialog->buttonBox->button(which), Qt::LeftButton);
}

}  // namespace

bool runNewBatchAndStartScenario(E2eRun& run) {
  MainWindow& window = run.window;
  Globals* globals = getGlobals();

  // The File menu's "New Batch": the name typed, OK pressed.
  const BPath base = globals->projectBaseFolder;
  run.note("project base folder", base.string());
  {
    ModalScript script({[](QDialog* shown) {
      pressInDialog<NewBatchDialog>(shown, QDialogButtonBox::Ok, [](NewBatchDialog& dialog) {
        dialog.lineEditName->clear();
        QTest::keyClicks(dialog.lineEditName, QStringLiteral("Survey"));
      });
    }});
    QAction* newBatch = menuBarAction(window, QStringLiteral("File"), QStringLiteral("New Batch"));
    run.note("new batch entry", newBatch ? "found" : "missing");
    if (!newBatch) return false;
    newBatch->trigger();
    e2eWaitUntil([&] { return script.finished() && !QApplication::activeModalWidget(); }, kDialogSeconds);
    run.note("new batch dialogs", joined(script.seen));
  }
  const std::shared_ptr<Batch> made = globals->getCurrentBatch();
  run.note("new batch folder", made ? made->projectFolder.string() : std::string("none"));
  if (!made) return false;

  // The flight's project opened: its project-start panel; "Start
  // Processing" there, the options dialog accepted unchanged.
  const bool opened = globals->openFile(run.project / "Project.pelimbra", false);
  const std::shared_ptr<Batch> batch = globals->getCurrentBatch();
  run.note("open", opened && batch && batch->projectFolder == run.project ? "done" : "FAILED");
  if (!opened || !batch) return false;
  run.note("side bar state after opening", std::to_string(window.sideBarState));
  auto* start = qobject_cast<ProjectStartSideBar*>(window.sideBarDock ? window.sideBarDock->widget() : nullptr);
  run.note("project-start panel", start ? "shown" : "missing");
  if (!start) return false;
  {
    ModalScript script({[](QDialog* shown) {
      pressInDialog<BatchOptionsDialog>(shown, QDialogButtonBox::Ok, nullptr);
    }});
    QTest::mouseClick(start->pushButtonStartProcessing, Qt::LeftButton);
    const bool reached = e2eWaitUntil([&] { return window.sideBarState == 2; }, kProcessingSeconds);
    run.note("start processing dialogs", joined(script.seen));
    run.note("side bar state", std::to_string(window.sideBarState));
    if (!reached) return false;
  }
  const Scene* scene = batch->getScene().get();
  run.note("structure from motion", scene && scene->isSfmDone() ? "done" : "FAILED");
  run.note("cameras estimated", std::to_string(scene ? scene->getNumEstimatedCameras() : 0));
  const QWidget* panel = window.sideBarDock ? window.sideBarDock->widget() : nullptr;
  run.note("side bar panel", panel ? panel->metaObject()->className() : "none");
  const bool listed = writeLayerList(run.output / "layers.txt");
  return saveWindowGrab(window, run.output / "window.png") && listed;
}
