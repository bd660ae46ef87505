// Bending a point cloud's or mesh's heights to pass through control points
// held in another layer. Only z changes. Each control point's pull fades
// with the horizontal distance as cos(pi/2 d/R) and is averaged over the
// control points that reach a vertex with the weight (R - d/R)^2 -- the
// distance is divided by R, R itself is not, which keeps the weights of
// nearby control points close together for large radii; the sums are held
// per vertex and applied once, so no control point sees another's change.
#include "pointcloud/LayerPointCloud.h"

#include "core/Log.h"
#include "core/PromptService.h"
#include "layers/FixedRadiusSearch2d.h"
#include "pointcloud/PointCloudHost.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Whether control point i takes part: every one, or only the selected ones.
bool usesControlPoint(const SelectableGeometry* controls, bool selectedOnly, size_t i) {
  if (!selectedOnly) return true;
  if (!controls) return false;
  const std::vector<bool>& flags = controls->getSelection();
  return i < flags.size() && flags[i];
}

}  // namespace

void LayerPointCloud::warpToFitControlPoints() {
  const std::vector<std::shared_ptr<Layer>> layers = pointCloudHost().layers();
  QStringList names;
  for (const std::shared_ptr<Layer>& layer : layers) names << (layer ? layer->getName() : QString());
  double maxInnerRadius = 1;
  double warpRadius = 5;
  double minSeparation = 0.1;
  PromptForm form;
  form.setSubject("Warp layer to fit control points");
  form.addComboBox("Control point layer", names, 0);
  form.addComboBox("Use selected control points only", QStringList{"True", "False"}, 1);
  form.addDouble("Max inner radius", &maxInnerRadius);
  form.addDouble("Warp radius", &warpRadius);
  form.addDouble("Min separation", &minSeparation);
  if (!promptService().askForm(form)) return;

  const int chosen = form.getComboBoxIndex("Control point layer");
  const bool selectedOnly = form.getComboBoxIndex("Use selected control points only") == 0;
  const auto* controls = chosen >= 0 && size_t(chosen) < layers.size()
                             ? dynamic_cast<const SelectableGeometry*>(layers[size_t(chosen)].get())
                             : nullptr;
  if (!controls) {
    LOG_WARN("Can not extract control point from layer");
    return;
  }
  warpToControlPoints(controls, selectedOnly, maxInnerRadius, warpRadius, minSeparation);
}

void LayerPointCloud::warpToControlPoints(const LayerSimpleGeometry* controlLayer, bool selectedOnly,
                                          double maxInnerRadius, double warpRadius, double minSeparation) {
  osg::Vec3Array* vertices = getVertices();
  const osg::Vec3Array* controls = controlLayer ? controlLayer->getVertices() : nullptr;
  if (!vertices || !controls) return;
  // A radius that is not positive reaches no vertex; the grid could not be
  // built for it either.
  if (!(warpRadius > 0) || !(maxInnerRadius > 0)) {
    LOG_WARN("Warp radius and max inner radius must be above 0: " << warpRadius << ", " << maxInnerRadius);
    return;
  }
  const auto* selectable = dynamic_cast<const SelectableGeometry*>(controlLayer);
  const double R = warpRadius;
  FixedRadiusSearch2d grid;
  if (!grid.build(vertices, float(R))) return;

  const size_t n = vertices->size();
  std::vector<float> correctionSums(n, 0.0f);
  std::vector<float> weightSums(n, 0.0f);
  std::vector<float> before(controls->size(), 0.0f);
  std::vector<float> after(controls->size(), 0.0f);
  std::vector<int> neighbours;
  std::vector<float> squaredDistances;
  for (size_t i = 0; i < controls->size(); ++i) {
    if (!usesControlPoint(selectable, selectedOnly, i)) continue;
    const osg::Vec3& control = (*controls)[i];
    const int nearest = grid.findNearest(osg::Vec2(control.x(), control.y()), float(maxInnerRadius));
    if (nearest < 0) continue;
    const float diff = control.z() - (*vertices)[size_t(nearest)].z();
    before[i] = diff;
    if (minSeparation > std::fabs(diff)) continue;
    const double w = diff < 0 ? diff + minSeparation : diff - minSeparation;
    grid.findNeighbours(control, float(R), neighbours, squaredDistances);
    for (size_t k = 0; k < neighbours.size(); ++k) {
      const float d = std::sqrt(squaredDistances[k]);
      const double b = d / R;
      const double c = std::cos(b * kPi / 2);
      const double g = (R - b) * (R - b);
      const size_t j = size_t(neighbours[k]);
      correctionSums[j] += float(float(c * w) * g);
      weightSums[j] += float(g);
    }
  }
  for (size_t j = 0; j < n; ++j)
    if (weightSums[j] > 0) (*vertices)[j].z() += correctionSums[j] / weightSums[j];

  for (size_t i = 0; i < controls->size(); ++i) {
    if (!usesControlPoint(selectable, selectedOnly, i)) continue;
    const osg::Vec3& control = (*controls)[i];
    const int nearest = grid.findNearest(osg::Vec2(control.x(), control.y()), float(maxInnerRadius));
    if (nearest < 0) continue;
    after[i] = control.z() - (*vertices)[size_t(nearest)].z();
    LOG_INFO("Height Diff [" << i << "]: " << before[i] << "\t -> " << after[i]);
  }
  dirtyVertices();
  modified = true;
}
