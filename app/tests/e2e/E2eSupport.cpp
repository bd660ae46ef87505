// The driver's shared helpers: waiting on the event loop, the layer list and
// the window's grab.
#include "app/tests/e2e/E2eDriver.h"

#include "app/MainWindow.h"
#include "batch/Batch.h"
#include "controller/Globals.h"
#include "core/StringConversions.h"
#include "layers/Layer.h"
#include "layers/results/LayerCameras.h"
#include "layers/results/LayerFeaturePoints.h"
#include "pointcloud/LayerControlPoints.h"
#include "pointcloud/LayerPointCloud.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QDeadlineTimer>
#include <QPixmap>

#include <osg/PrimitiveSet>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// The slot of `batch` that holds `layer`; "-" for none.
std::string layerRole(const Batch* batch, const Layer* layer) {
  // A null batch, when no project is open, or a null layer gives "-" at once, so the list still
  // names every layer.
  if (!batch || !layer) return "-";
  // Layers are matched by pointer identity, so a layer counts for a role only when it is the very
  // object the batch holds in that slot.
  const std::pair<const Layer*, const char*> roles[] = {
      {batch->camerasLayer.get(), "cameras"}, {batch->sfmLayer.get(), "tie points"},
      {batch->denseLayer.get(), "dense"},     {batch->mHeightGridLayer.get(), "grid"},
      {batch->mFinalMeshLayer.get(), "mesh"}, {batch->gcpLayer.get(), "control points"},
  };
  // The first matching slot wins: a layer held in two slots gets the earlier role of this table.
  for (const auto& [slot, role] : roles)
    if (slot == layer) return role;
  return "-";
}

// A menu text as shown: without its '&' marks.
QString shownText(QString text) { return text.remove(QLatin1Char('&')); }

}  // namespace

void E2eRun::note(const std::string& key, const std::string& value) {
  // std::endl is what flushes after each line.
  report << key << ": " << value << std::endl;
}

bool e2eWaitUntil(const std::function<bool()>& done, int seconds) {
  // The deadline is in milliseconds, so 30 seconds gives 30000; widening to qint64 keeps large
  // counts from overflowing int.
  QDeadlineTimer deadline(qint64(seconds) * 1000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // done is asked once more, so a condition met during the last round of events counts even if the
  // deadline has passed.
  return done();
}

bool writeLayerList(const BPath& file) {
  Globals* globals = getGlobals();
  const std::shared_ptr<Batch> batch = globals->getCurrentBatch();
  // If the file cannot be opened, the writes below fail quietly and the stream state at the end
  // turns the result false.
  std::ofstream out(file, std::ios::binary);
  for (const std::shared_ptr<Layer>& layer : globals->layers) {
    if (!layer) continue;
    size_t vertices = 0, triangles = 0, cameras = 0;
    if (const auto* cloud = dynamic_cast<const LayerPointCloud*>(layer.get())) {
      if (cloud->getVertices()) vertices = cloud->getVertices()->size();
      // Triangles are counted from the triangle index set, three indices each, e.g. 300 indices
      // give 100.
      if (const osg::DrawElementsUInt* set = cloud->getPrimitiveSet(GL_TRIANGLES)) triangles = set->size() / 3;
    }
    // Only camera layers count cameras; every other column not set above stays 0.
    if (const auto* cameraLayer = dynamic_cast<const LayerCameras*>(layer.get())) cameras = cameraLayer->getNumCameras();
    out << layerRole(batch.get(), layer.get()) << '\t' << layer->metaObject()->className() << '\t'
        << layer->getName().toStdString() << '\t' << vertices << '\t' << triangles << '\t' << cameras << '\t'
        << layer->getFilename().string() << '\n';
  }
  out.flush();
  return bool(out);
}

bool saveWindowGrab(MainWindow& window, const BPath& file) {
  // Pending events are handled first, so the grab shows the latest drawing.
  QCoreApplication::processEvents();
  return window.grab().save(pathToQString(file), "PNG");
}

QAction* menuBarAction(MainWindow& window, const QString& menu, const QString& entry) {
  QMenuBar* bar = window.menuBar();
  if (!bar) return nullptr;
  for (QAction* title : bar->actions()) {
    // Only menu bar titles with a menu and matching shown text are searched, e.g. "&File" matches
    // "File"; entries inside nested submenus are not reached.
    if (!title->menu() || shownText(title->text()) != menu) continue;
    for (QAction* action : title->menu()->actions())
      if (shownText(action->text()) == entry) return action;
  }
  return nullptr;
}

std::vector<BPath> filesInNameOrder(const BPath& folder) {
  std::vector<BPath> files;
  std::error_code error;
  // A missing or unreadable folder yields an empty list; an error mid-way stops with the files
  // found so far.
  for (std::filesystem::directory_iterator it(folder, error), last; !error && it != last; it.increment(error))
    if (it->is_regular_file()) files.push_back(it->path());
  // All paths share the folder, so sorting them orders by file name.
  std::sort(files.begin(), files.end());
  return files;
}
