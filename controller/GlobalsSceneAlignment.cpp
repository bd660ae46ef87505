/*
 * Commands that move the current batch or layer, plus commands that make ground control points for
 * the batch. A move is a Transform with a rotation, translation and scale. It is fitted from
 * matching label pairs, taken from the main camera's view, or built from an axis and angle, a
 * scale or an offset that the user enters. Batch moves that go through batchToMove are refused
 * while a step runs. The control point commands turn the current layer's labels or its selected
 * point into world positions and add them to the batch.
 */
#include "controller/CommandPrompts.h"
#include "controller/Globals.h"
#include "controller/RotationRequest.h"

#include "batch/Batch.h"
#include "camera/Transform.h"
#include "core/Log.h"
#include "core/PromptService.h"
#include "layers/LayerSimpleGeometry.h"
#include "layers/SelectableGeometry.h"
#include "layers/results/LayerFeaturePoints.h"

#include <Eigen/Geometry>
#include <osg/Math>
#include <osg/Quat>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

// Below this ratio of the second to the first singular value of the pairs'
// cross-covariance the points lie close to one line, and the rotation about
// that line is not determined.
constexpr double kMinAlignmentRatio = 1e-4;

// The similarity mapping each source point onto its destination when the
// pairs determine one: at least three pairs, not on one line, and a finite
// result. Otherwise nothing, after `refusal` at INFO.
std::optional<Transform> fitLabelPairs(const std::vector<Eigen::Vector3d>& source,
                                       const std::vector<Eigen::Vector3d>& destination, const char* refusal) {
  Transform transform;
  // Short-circuiting means compute runs only for at least three equally sized lists. Its returned
  // value is the singular value ratio tested against kMinAlignmentRatio. A zero, negative or
  // non-finite scale also rejects the fit.
  const bool fitted = source.size() >= 3 && source.size() == destination.size() &&
                      transform.compute(source, destination) >= kMinAlignmentRatio &&
                      transform.rotation.allFinite() && transform.translation.allFinite() &&
                      std::isfinite(transform.scale) && transform.scale > 0;
  if (fitted) return transform;
  LOG_INFO(refusal);
  return std::nullopt;
}

// The rotation of the main camera's view turned a quarter about x, logged as
// "Rotation: (axis), degrees"; nothing without a camera.
std::optional<osg::Quat> cameraViewRotation(const Globals& globals) {
  osg::ref_ptr<osg::Camera> camera;
  if (!globals.mainCamera.lock(camera)) return std::nullopt;
  osg::Vec3d translation, scale;
  osg::Quat rotation, scaleOrientation;
  // Only the rotation of the decomposed view matrix is used; its translation, scale and scale
  // orientation are discarded.
  camera->getViewMatrix().decompose(translation, rotation, scale, scaleOrientation);
  // The quarter turn about x is composed into the view rotation with osg::Quat's *= before the
  // result is logged and returned.
  rotation *= osg::Quat(1.5707963267948966, osg::Vec3d(1, 0, 0));
  double angle = 0;
  osg::Vec3d axis;
  rotation.getRotate(angle, axis);
  // The angle from getRotate is in radians and is logged in degrees, so a half-pi turn prints as
  // 90.
  LOG_INFO("Rotation: (" << axis.x() << ", " << axis.y() << ", " << axis.z() << "), " << angle * 180 / osg::PI);
  return rotation;
}

// The pure rotation `rotation` (acting on column vectors).
Transform rotationTransform(const Eigen::Matrix3d& rotation) {
  Transform transform;
  transform.rotation = rotation;
  return transform;
}

// The current batch for a command that moves its scene: silently null
// without one, and after the refusal while a step runs.
std::shared_ptr<Batch> batchToMove(const Globals& globals) {
  return batchForCommand(globals, WithoutBatch::Silent, WhileStepRuns::Refuse);
}

}  // namespace

// --- Label alignment --------------------------------------------------------------------

void Globals::rotateCurrentBatchToAlignLabels() {
  const std::shared_ptr<Batch> batch = getCurrentBatch();
  // The missing-batch message comes first, then mayChangeScene may still stop the command.
  if (!batch) {
    LOG_INFO("Need to have a batch loaded");
    return;
  }
  if (!mayChangeScene()) return;
  const std::shared_ptr<LayerFeaturePoints> sfmLayer = batch->getSfmLayer();
  const auto current = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Included);
  if (!sfmLayer || !current) {
    LOG_INFO("Need layer with labels selected");
    return;
  }
  std::vector<Eigen::Vector3d> scenePoints, layerPoints;
  // The batch's SfM layer points are the source and the current layer's points are the
  // destination, so the batch is moved onto the current layer's labels.
  sfmLayer->getMatchingLabelPoints(current.get(), scenePoints, layerPoints);
  if (const std::optional<Transform> transform =
          fitLabelPairs(scenePoints, layerPoints, "Need to have matching labels between the layers"))
    batch->applyTransform(*transform);
}

void Globals::rotateCurrentLayerToAlignToOtherVisibleLayerLabels() {
  const auto current = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Included);
  if (!current) {
    LOG_WARN("No layer selected");
    return;
  }
  std::vector<Eigen::Vector3d> layerPoints, otherPoints;
  // Pairs from every visible selectable layer other than the current one are added to the same two
  // lists, so labels shared with several layers all take part in one fit.
  for (const std::shared_ptr<Layer>& layer : layers) {
    const auto other = std::dynamic_pointer_cast<SelectableGeometry>(layer);
    // The current layer's points are the source, so the current layer moves onto the others and
    // they stay where they are.
    if (other && other != current && other->isVisible())
      current->getMatchingLabelPoints(other.get(), layerPoints, otherPoints);
  }
  if (const std::optional<Transform> transform =
          fitLabelPairs(layerPoints, otherPoints, "Need to have matching labels between other visible the layers"))
    current->applyTransform(*transform);
}

// --- Rotations ----------------------------------------------------------------------------

void Globals::rotateCurrentLayerToCameraView() {
  const auto layer = currentLayerOfKind<LayerSimpleGeometry>(*this, HiddenLayers::Included);
  if (!layer) return;
  if (const std::optional<osg::Quat> rotation = cameraViewRotation(*this)) layer->rotate(*rotation);
}

void Globals::rotateCurrentBatchToCameraView() {
  const std::shared_ptr<Batch> batch = batchToMove(*this);
  if (!batch) return;
  const std::optional<osg::Quat> rotation = cameraViewRotation(*this);
  if (!rotation) return;
  // The scene graph's matrix acts on row vectors: its transpose acts on
  // columns as the quaternion does.
  osg::Matrixd matrix;
  rotation->get(matrix);
  Eigen::Matrix3d columnRotation;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) columnRotation(row, column) = matrix(column, row);
  batch->applyTransform(rotationTransform(columnRotation));
}

void Globals::openTransformDialog() {
  RotationRequest request;
  if (!promptService().askDialog(request)) return;
  const Eigen::Vector3d axes[] = {Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY(), Eigen::Vector3d::UnitZ()};
  // The axis is checked before it indexes `axes`, so only 0, 1 or 2 (x, y or z) is used.
  if (request.axis < 0 || request.axis > 2) return;
  // Degrees become radians here: 90 gives half pi about the chosen axis.
  const Transform transform = rotationTransform(
      Eigen::AngleAxisd(request.angleDeg * osg::PI / 180, axes[request.axis]).toRotationMatrix());
  // Any target other than CurrentLayer and CurrentScene does nothing; a missing current layer or
  // batch does nothing too, without a message.
  if (request.target == RotationRequest::CurrentLayer) {
    if (const auto layer = currentLayerOfKind<LayerSimpleGeometry>(*this, HiddenLayers::Included))
      layer->applyTransform(transform);
  } else if (request.target == RotationRequest::CurrentScene) {
    if (const std::shared_ptr<Batch> batch = batchToMove(*this)) batch->applyTransform(transform);
  }
}

// --- Scale and translation of the batch ---------------------------------------------------

void Globals::scaleCurrentBatch() {
  const std::shared_ptr<Batch> batch = batchToMove(*this);
  if (!batch) return;
  Transform transform;
  PromptForm form("Scale scene");
  // The form starts from the scale of a default Transform and edits it in place, so the rotation
  // and translation of that Transform are applied unchanged.
  form.addDouble("Scale", &transform.scale);
  if (promptService().askForm(form)) batch->applyTransform(transform);
}

void Globals::translateCurrentBatch() {
  const std::shared_ptr<Batch> batch = batchToMove(*this);
  if (!batch) return;
  Transform transform;
  PromptForm form("Translate scene");
  // The three rows edit the translation's components in place.
  form.addDouble("x", &transform.translation.x());
  form.addDouble("y", &transform.translation.y());
  form.addDouble("z", &transform.translation.z());
  if (promptService().askForm(form)) batch->applyTransform(transform);
}

// --- Control points from vertices -----------------------------------------------------------

void Globals::addLabelsToControlPoints() {
  const std::shared_ptr<Batch> batch = batchForCommand(*this, WithoutBatch::NeedABatch);
  if (!batch) return;
  const auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Included);
  // A layer without labels and no current layer at all give the same message.
  if (!layer || layer->getLabels().empty()) {
    LOG_INFO("Layer has no labels");
    return;
  }
  const Eigen::Vector3d offset = getGlobalOffset();
  std::vector<Eigen::Vector3d> positions;
  std::vector<std::string> names;
  for (const VertexLabel& label : layer->getLabels()) {
    const osg::Vec3* vertex = layer->getVertex(label.vertexIndex);
    // A label whose vertex is not found is skipped along with its name, so positions and names
    // stay paired by index.
    if (!vertex) continue;
    // Layer vertices are relative to the global offset, and adding the offset gives the world
    // position in double precision.
    positions.push_back(offset + Eigen::Vector3d(vertex->x(), vertex->y(), vertex->z()));
    names.push_back(label.text);
  }
  batch->addGroundControlPoints(positions, names);
}

void Globals::makeGCPFromSelectedPoint() {
  const std::shared_ptr<Batch> batch = getCurrentBatch();
  // Unlike the other commands, a hidden current layer is passed over here (HiddenLayers::Skipped).
  const auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped);
  Eigen::Vector3d position;
  // No batch, no layer or no selected point ends the command without a message or a prompt.
  if (!batch || !layer || !layer->getSelectedPointWorld(position)) return;
  const std::optional<QString> name = promptService().askText(TextRequest{"Grond Control Point Name", "Name", ""});
  // A cancelled prompt or an empty name adds nothing.
  if (name && !name->isEmpty()) batch->addGroundControlPoint(position, name->toStdString(), true);
}
