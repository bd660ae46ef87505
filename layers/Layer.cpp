/*
 * Gives every Layer operation its default, most of them doing nothing or returning false, zero or
 * an empty list, and keeps the rest tied to the layer's scene node and to saving. Visibility,
 * polygon mode and blending change the node's state set or mask and then ask the view for a new
 * frame, as does the destructor once the node leaves a group. Saving runs two ways: saveAs()
 * writes to the layer's own file with the global offset, or falls back to saveAsk, which asks for
 * a file and a filter, writes with the two-argument saveAs and only after success takes the new
 * file, name and owning project.
 */
#include "layers/Layer.h"

#include "core/AsciiCase.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "layers/LayerModelHost.h"
#include "layers/ViewFrameRequest.h"

#include <osg/Group>
#include <osg/StateSet>

#include <algorithm>

Layer::Layer() { registerLayerMetaTypes(); }

Layer::~Layer() {
  if (!node) return;
  // Removing a child shrinks the node's parent list: work on a copy.
  const osg::Node::ParentList parents = node->getParents();
  for (osg::Group* parent : parents) parent->removeChild(node.get());
  // A frame is requested only when the node was attached somewhere, since only then did the drawn
  // scene change.
  if (!parents.empty()) requestViewFrame();
}

QString Layer::getName() const {
  if (!name.isEmpty()) return name;
  return pathToQString(filename.filename());
}

bool Layer::handleMouseWheel(int, float) { return false; }

bool Layer::fillContextMenu(int displayItemIndex, QMenu* menu) {
  if (displayItemIndex != -1) return false;
  addLayerActions(menu);
  return true;
}

size_t Layer::getNumSelected() const { return 0; }

size_t Layer::getSelectionSize() const { return 0; }

void Layer::addLayerActions(QMenu*) {}

bool Layer::isModified() const { return modified; }

std::vector<std::string> Layer::getDisplayItemNames() const { return {}; }

bool Layer::isDisplayItemVisible(int) const { return false; }

void Layer::setDisplayItemVisible(int, bool) {}

QString Layer::getSelectionText() const { return "Selection: None"; }

BPath Layer::getSaveStartPath() const {
  if (!filename.empty() && filename.is_absolute()) return filename;
  if (std::optional<BPath> projectFolder = layerModelHost().currentBatchProjectFolder()) return *projectFolder;
  return layerModelHost().lastFolder();
}

bool Layer::askSaveChanges() {
  if (!isModified()) return true;
  PromptQuestion question;
  question.icon = PromptQuestion::Icon::Question;
  question.title = "Save changes to layer?";
  question.text = "Save changes to layer: " + getName();
  // Projects name their results alike ("DensePointCloud.ply"): the folder tells which.
  if (const std::optional<LayerOwningBatch> batch = layerModelHost().owningBatch(*this))
    question.text += " (project " + pathToQString(batch->projectFolder) + ")";
  question.buttons = PromptButton::Yes | PromptButton::No | PromptButton::Cancel;
  // Yes returns the save's own result, so a failed save stops the caller just as Cancel does.
  switch (promptService().askQuestion(question)) {
    case PromptButton::Yes: return saveAs();
    case PromptButton::No: return true;
    default: return false;  // Cancel, or the box closed
  }
}

void Layer::setFilename(BPath file) { filename = std::move(file); }

void Layer::setName(QString text) { name = std::move(text); }

void Layer::setVisible(bool visible) {
  if (!node) return;
  // A mask of 0 fails every traversal mask, so the node is skipped while drawing.
  node->setNodeMask(visible ? 0xFFFFFFFFu : 0u);
  requestViewFrame();
}

bool Layer::isVisible() const { return node && node->getNodeMask() != 0; }

void Layer::selectAll() {}

void Layer::selectNone() {}

void Layer::invertSelection() {}

void Layer::selectRegion(osg::ref_ptr<osg::Vec3Array>, osg::Matrixd, Selection::SelectionMode) {}

bool Layer::findScenePointAtScreenPos(osg::Vec2, osg::Vec3&, float, float&, bool) { return false; }

void Layer::deleteSelection() {}

void Layer::deleteIndices(std::vector<size_t>) {}

void Layer::moveSelectionTo(std::shared_ptr<Layer>) {}

void Layer::copySelectionTo(std::shared_ptr<Layer>) {}

void Layer::getSaveTypes(std::vector<std::pair<QString, std::string>>&) {}

bool Layer::saveAsk() {
  const BPath start = getSaveStartPath();
  // The start file's extension picks the filter to preselect; the comparison ignores case, so
  // ".PLY" matches ".ply".
  const std::string startExtension = extensionString(start);

  std::vector<std::pair<QString, std::string>> saveTypes;
  getSaveTypes(saveTypes);
  SaveFileRequest request;
  request.caption = "Export Layer As";
  request.startPath = pathToQString(start);
  for (const auto& [filter, extension] : saveTypes) {
    request.filters.push_back(filter);
    if (equalsIgnoringCase(extension, startExtension)) request.selectedFilter = filter;  // the last match
  }

  const std::optional<SaveFileAnswer> answer = promptService().askSaveFileName(request);
  // An empty path counts as a cancel: no log and no message.
  if (!answer || answer->path.isEmpty()) return false;
  const BPath chosen = qStringToPath(answer->path);
  // The folder is remembered before writing, so the next dialog opens there even after a failed
  // save.
  layerModelHost().setLastFolder(chosen.parent_path());

  // The format comes from the chosen filter, not from the typed extension.
  const auto type = std::find_if(saveTypes.begin(), saveTypes.end(),
                                 [&](const auto& pair) { return pair.first == answer->selectedFilter; });
  // The watch is constructed before the write, so the failure report covers this save.
  const FileWriteFailureWatch watch;
  if (type != saveTypes.end()) {
    // Unlike saveAs(), this calls the overload without an offset.
    if (saveAs(chosen, type->second)) {
      layerModelHost().addOpenRecentItem(answer->path);
      // Saved outside its project, the layer still holds that project's data.
      if (const std::optional<LayerOwningBatch> batch = layerModelHost().owningBatch(*this))
        ownerProjectFolder = batch->projectFolder;
      // File and name change only after a successful write; a failure leaves both as they were.
      filename = chosen;
      name = pathToQString(chosen.filename());
      return true;
    }
  } else {
    // An unknown filter falls through to the same ERROR line and failure box as a failed write.
    LOG_WARN("Format " << answer->selectedFilter.toStdString() << " ?? Internal error");
  }
  LOG_ERROR("saving " << quotedPathForLog(chosen) << writeFailureReason(watch, chosen));
  tellFileWriteFailure("Error saving layer", watch);
  return false;
}

bool Layer::saveAs() {
  if (filename.empty()) return saveAsk();
  const FileWriteFailureWatch watch;
  // A failure here is told in a box but, unlike saveAsk, not logged at ERROR.
  if (saveAs(filename, extensionString(filename), globalOffsetOrZero())) return true;
  tellFileWriteFailure("Error saving layer", watch);
  return false;
}

bool Layer::saveAs(BPath, std::string format) {
  LOG_WARN("format " << format << " is unsuported");
  return false;
}

bool Layer::saveAs(BPath, std::string format, Eigen::Vector3d) {
  LOG_WARN("format " << format << " is unsuported");
  return false;
}

void Layer::setPolygonMode(osg::PolygonMode::Mode mode) {
  if (!node) return;
  osg::StateSet* stateSet = node->getOrCreateStateSet();
  // An existing PolygonMode is reused and only its front-and-back mode changes; a state set
  // without one gets a new attribute, which the state set then holds.
  auto* polygonMode = dynamic_cast<osg::PolygonMode*>(stateSet->getAttribute(osg::StateAttribute::POLYGONMODE));
  if (!polygonMode) {
    polygonMode = new osg::PolygonMode;
    stateSet->setAttribute(polygonMode);
  }
  polygonMode->setMode(osg::PolygonMode::FRONT_AND_BACK, mode);
  requestViewFrame();
}

void Layer::hideSelectionUpdated(bool hideSelection) {
  if (!node) return;
  osg::StateSet* stateSet = node->getOrCreateStateSet();
  if (hideSelection) {
    stateSet->setMode(GL_BLEND, osg::StateAttribute::ON);
    // The transparent bin is drawn after the opaque geometry, so blended parts are composed over
    // it.
    stateSet->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
  } else {
    stateSet->setMode(GL_BLEND, osg::StateAttribute::OFF);
    stateSet->setRenderingHint(osg::StateSet::DEFAULT_BIN);
  }
  requestViewFrame();
}
