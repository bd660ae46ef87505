// A live flight monitored in the shown window: the flight's project opened,
// then the live flight of live/testing (the live view created through the
// window's command, a receiver on a pseudo-terminal whose slave is the GPS
// bar's port fed at 10 Hz with fixes and trigger marks, the results awaited
// by polling the bar and the map). The aircraft, north arrow and shutter
// sound are read from the bin folder, which --bin may name.
#include "app/tests/e2e/E2eDriver.h"

#include "app/MainWindow.h"
#include "batch/Batch.h"
#include "controller/Globals.h"
#include "core/StringConversions.h"
#include "live/testing/LiveFlightScenario.h"

bool runLiveFlightInProgramScenario(E2eRun& run) {
  Globals* globals = getGlobals();
  if (!run.binFolder.empty()) globals->binPath = run.binFolder;
  const bool opened = globals->openFile(run.project / "Project.pelimbra", false);
  const std::shared_ptr<Batch> batch = globals->getCurrentBatch();
  run.note("open", opened && batch && batch->projectFolder == run.project ? "done" : "FAILED");
  if (!opened || !batch) return false;

  const LiveFlightOutcome outcome = runLiveFlightScenario(run.window);
  run.note("live flight failures", outcome.failures.isEmpty() ? "none" : outcome.failures.join("; ").toStdString());
  run.note("fixes sent", std::to_string(outcome.fixesSent));
  run.note("marks sent", std::to_string(outcome.marksSent));
  run.note("confirmed footprints", std::to_string(outcome.confirmedFootprints));
  // The pictures the checks looked at last.
  const bool saved = outcome.window.save(pathToQString(run.output / "window.png"), "PNG") &&
                     outcome.map.save(pathToQString(run.output / "map.png"), "PNG");
  return outcome.failures.isEmpty() && saved;
}
