// The colours a point-cloud layer shows (true colours, the height ramp or
// the class colours, with the selection tint), its colour menu and the
// class commands.

#include "core/Log.h"
#include "core/ParallelFor.h"
#include "core/PromptService.h"
#include "core/SlotCallers.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/ColorTables.h"
#include "pointcloud/LasClassNames.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudHost.h"

#include <osg/Geometry>

#include <algorithm>
#include <climits>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// Below this many points the work runs on the calling thread.
constexpr size_t kParallelPoints = 65536;

// Runs job(begin, end) over [0, n) on the parallel-for pool, each index
// written by one chunk only.
template <class Job>
void forEachChunk(size_t n, const Job& job) {
  if (n < kParallelPoints || n > size_t(INT_MAX)) {
    job(size_t(0), n);
    return;
  }
  parallelForRange(0, int(n), [&job](int begin, int end) { job(size_t(begin), size_t(end)); });
}

// The lowest and highest z: the first vertex's z, replaced only by a
// strictly smaller (larger) one, so a first z that is not a number stays.
std::pair<float, float> heightRange(const osg::Vec3Array& vertices) {
  const size_t n = vertices.size();
  const float first = vertices[0].z();
  if (first != first) return {first, first};
  std::vector<std::pair<size_t, std::pair<float, float>>> parts;
  std::mutex partsMutex;
  forEachChunk(n, [&](size_t begin, size_t end) {
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
    for (size_t i = begin; i < end; ++i) {
      const float z = vertices[i].z();
      if (z < low) low = z;
      if (z > high) high = z;
    }
    std::lock_guard<std::mutex> lock(partsMutex);
    parts.push_back({begin, {low, high}});
  });
  float low = first, high = first;
  for (const auto& part : parts) {
    if (part.second.first < low) low = part.second.first;
    if (part.second.second > high) high = part.second.second;
  }
  return {low, high};
}

}  // namespace

void LayerPointCloud::updateDisplayedColors() {
  if (!getGeometry()) return;
  osg::Vec4ubArray* shown = getColorArray();
  if (!shown) return;
  const osg::Vec3Array* vertices = getVertices();
  shown->resize(vertices ? vertices->size() : 0, osg::Vec4ub(0, 0, 0, 0));
  const size_t n = shown->size();
  osg::Vec4ub* out = n > 0 ? &(*shown)[0] : nullptr;
  const std::vector<bool>& selected = selection;
  const size_t flagged = std::min(n, selected.size());

  const std::vector<unsigned char>* classes = mDisplayType == "Class" ? getVertexAttributeVector("Class") : nullptr;
  if (classes) {
    if (classes->size() != n) {
      LOG_ERROR("classVec->size() != a->size(). " << classes->size() << " vs " << n);
      return;
    }
    const std::vector<osg::Vec4ub>& table = classColors();
    forEachChunk(n, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i)
        out[i] = table.empty() ? osg::Vec4ub(0, 0, 0, 255) : table[(*classes)[i] % table.size()];
    });
  } else if (mDisplayType == "Height") {
    if (n > 0) {
      const auto [low, high] = heightRange(*vertices);
      const double range = double(high) - double(low);
      const std::vector<osg::Vec4ub>& ramp = colorRamp();
      forEachChunk(n, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          const double t = range == 0 ? 0.0 : (double((*vertices)[i].z()) - double(low)) / range;
          osg::Vec4ub color = colorRampLookup(ramp, t);
          if (i < flagged && selected[i]) {
            // Halved and reddened here, tinted once more below.
            for (int c = 0; c < 4; ++c) color[c] = static_cast<unsigned char>(color[c] * 0.5f);
            color[0] = static_cast<unsigned char>(color[0] + 128);
          }
          out[i] = color;
        }
      });
    }
  } else {
    const osg::Vec4ubArray* trueColors = mBackupColors.get();
    const size_t known = trueColors ? std::min(n, trueColors->size()) : 0;
    forEachChunk(n, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) out[i] = i < known ? (*trueColors)[i] : osg::Vec4ub(0, 0, 0, 0);
    });
  }

  forEachChunk(flagged, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (!selected[i]) continue;
      osg::Vec4ub& c = out[i];
      c.set(static_cast<unsigned char>((c[0] + 255) / 2), static_cast<unsigned char>(c[1] / 2),
            static_cast<unsigned char>(c[2] / 2), 255);
    }
  });

  dirtyColors();
  layerModelHost().announceSelectionChanged();
}

void LayerPointCloud::setDisplayType(std::string displayType) {
  LOG_INFO("setDisplayType: " << displayType);
  mDisplayType = std::move(displayType);
  updateDisplayedColors();
}

void LayerPointCloud::setDisplayTypeRaw(std::string displayType) { mDisplayType = std::move(displayType); }

void LayerPointCloud::getCurDisplayType() {}

void LayerPointCloud::addLayerActions(QMenu* menu) {
  PointCloudHost& host = pointCloudHost();
  QMenu* submenu = host.addSubMenu(menu, "Color Points Using ...");
  if (!submenu) return;
  std::vector<std::pair<const char*, const char*>> entries{{"Color", "Color"}};
  if (getVertexAttributeVector("Class")) entries.emplace_back("Classification", "Class");
  entries.emplace_back("Height", "Height");
  for (const auto& [text, displayType] : entries) {
    auto* caller = new SlotCallerString(displayType, "setDisplayType", this);
    QObject* action = host.createAction(this, tr(text), tr(text), caller, SLOT(callSlot()), submenu);
    if (action)
      caller->setParent(action);  // the caller lives as long as its action
    else
      delete caller;
  }
}

// --- Classes --------------------------------------------------------------------

namespace {

// The class chosen in a form titled `title`; nothing when cancelled.
std::optional<int> askClass(const QString& title) {
  PromptForm form(title);
  form.addComboBox("Class", lasClassNames(), 2);
  if (!promptService().askForm(form)) return std::nullopt;
  return form.getComboBoxIndex("Class");
}

}  // namespace

void LayerPointCloud::selectByClassification() {
  LOG_INFO("selectByClassification");
  if (const std::optional<int> classIndex = askClass("Select points by classification"))
    selectByClassification(*classIndex);
}

void LayerPointCloud::selectByClassification(int classIndex) {
  const std::vector<unsigned char>* classes = getVertexAttributeVector("Class");
  if (!classes) return;
  const size_t count = std::min(classes->size(), selection.size());
  for (size_t i = 0; i < count; ++i)
    if (int((*classes)[i]) == classIndex) selection[i] = true;
  updateDisplayedColors();
}

void LayerPointCloud::classifySelectedPoints() {
  if (const std::optional<int> classIndex = askClass("Classify selected points")) classifySelectedPoints(*classIndex);
}

void LayerPointCloud::classifySelectedPoints(int classIndex) {
  LOG_INFO("classifySelectedPoints");
  std::vector<unsigned char>* classes = getVertexAttributeVector("Class");
  // An attribute "Class" of another element type is left alone.
  if (!classes && getVertexAttributes().entries().count("Class") == 0) {
    addVertexAttribute("Class", MyDynamicTypes::makeDynamicVector());
    classes = getVertexAttributeVector("Class");
  }
  if (!classes) {
    LOG_INFO("Can not create 'Class' field");
    return;
  }
  if (classes->size() != selection.size()) {
    LOG_ERROR("mSelection.size() != classVec->size()");
    return;
  }
  const auto code = static_cast<unsigned char>(classIndex);
  for (size_t i = 0; i < selection.size(); ++i)
    if (selection[i]) (*classes)[i] = code;
  if (mDisplayType == "Class") updateDisplayedColors();
  modified = true;
}
