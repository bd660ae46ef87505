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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <array>
#include <cmath>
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
    const osg::Vec3* positions = &vertices.front();
    size_t i = begin;
#if defined(__SSE2__)
    // Four heights at a time; min and max keep their second operand when
    // the height is not a number, so such heights are passed over.
    __m128 lows = _mm_set1_ps(low), highs = _mm_set1_ps(high);
    for (; i + 4 <= end; i += 4) {
      const __m128 z = _mm_set_ps(positions[i + 3].z(), positions[i + 2].z(), positions[i + 1].z(), positions[i].z());
      lows = _mm_min_ps(z, lows);
      highs = _mm_max_ps(z, highs);
    }
    float laneLows[4], laneHighs[4];
    _mm_storeu_ps(laneLows, lows);
    _mm_storeu_ps(laneHighs, highs);
    for (int lane = 0; lane < 4; ++lane) {
      if (laneLows[lane] < low) low = laneLows[lane];
      if (laneHighs[lane] > high) high = laneHighs[lane];
    }
#endif
    for (; i < end; ++i) {
      const float z = positions[i].z();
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

// The ramp with its colours as floats, for colorRampLookup once per point:
// the same arithmetic, with the common case (0 <= |t| (m - 1) < m) inline
// and its four channels computed at once where SSE2 is there.
class RampTable {
 public:
  explicit RampTable(const std::vector<osg::Vec4ub>& ramp) : ramp_(ramp) {
    for (const osg::Vec4ub& c : ramp) colors_.push_back({float(c[0]), float(c[1]), float(c[2]), float(c[3])});
  }

  size_t size() const { return colors_.size(); }
  // The four channels of colour i, and of its neighbour (the first colour
  // after the last).
  const float* row(size_t i) const { return colors_[i].data(); }
  const float* nextRow(size_t i) const { return colors_[i + 1 < colors_.size() ? i + 1 : 0].data(); }

  // Colour i of the ramp weighted wa plus its neighbour weighted wb.
  osg::Vec4ub mix(size_t i, float wa, float wb) const {
    const size_t m = colors_.size();
    const std::array<float, 4>& a = colors_[i];
    const std::array<float, 4>& b = colors_[i + 1 < m ? i + 1 : 0];
#if defined(__SSE2__)
    // Each product truncated on its own, then added; the sums stay below 256.
    const __m128i sum = _mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(_mm_loadu_ps(a.data()), _mm_set1_ps(wa))),
                                      _mm_cvttps_epi32(_mm_mul_ps(_mm_loadu_ps(b.data()), _mm_set1_ps(wb))));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum, sum), _mm_setzero_si128());
    const auto packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    osg::Vec4ub color;
    std::memcpy(color.ptr(), &packed, 4);
    return color;
#else
    int channel[4];
    for (int c = 0; c < 4; ++c) channel[c] = static_cast<int>(a[c] * wa) + static_cast<int>(b[c] * wb);
    return osg::Vec4ub(static_cast<unsigned char>(channel[0]), static_cast<unsigned char>(channel[1]),
                       static_cast<unsigned char>(channel[2]), static_cast<unsigned char>(channel[3]));
#endif
  }

  osg::Vec4ub lookup(double t) const {
    const size_t m = colors_.size();
    const double x = std::fabs(t) * double(m - 1);
    if (m < 2 || !(x < double(m))) return colorRampLookup(ramp_, t);
    const auto i = static_cast<size_t>(x);  // floor, x being >= 0
    const auto f = x - double(i);
    return mix(i, static_cast<float>(1.0 - f), static_cast<float>(f));
  }

 private:
  const std::vector<osg::Vec4ub>& ramp_;
  std::vector<std::array<float, 4>> colors_;
};

// A selected point in height display: its ramp colour halved (each channel
// times 0.5 in single precision, truncated), 128 added to red, then tinted
// as every selected point.
inline osg::Vec4ub selectedHeightColor(osg::Vec4ub color) {
  for (int c = 0; c < 4; ++c) color[c] = static_cast<unsigned char>(color[c] * 0.5f);
  color[0] = static_cast<unsigned char>(color[0] + 128);
  return osg::Vec4ub(static_cast<unsigned char>((color[0] + 255) / 2), static_cast<unsigned char>(color[1] / 2),
                     static_cast<unsigned char>(color[2] / 2), 255);
}

// The height colours: t = (z - lowest) / range (0 when the range is 0) on
// the ramp, selected points as selectedHeightColor. Where SSE2 is there, t,
// the ramp position and the weights of two points are computed at once, in
// the same double-precision steps.
void paintHeights(osg::Vec4ub* out, const osg::Vec3* positions, size_t n, const std::vector<bool>& selection,
                  double lowest, double range, const RampTable& rampTable) {
  const size_t flagged = std::min(n, selection.size());
  forEachChunk(n, [out, positions, flagged, lowest, range, &selection, &rampTable](size_t begin, size_t end) {
    // Local copies: the colour stores are bytes, which may alias anything.
    const RampTable ramp = rampTable;
    osg::Vec4ub* const target = out;
    const osg::Vec3* const p = positions;
    const double low = lowest;
    const double span = range;
    const size_t last = flagged;
    std::vector<bool>::const_iterator flag = selection.begin() + std::ptrdiff_t(std::min(begin, last));
    const auto put = [&](size_t i, const osg::Vec4ub& color) {
      bool selected = false;
      if (i < last) selected = *flag++;
      target[i] = selected ? selectedHeightColor(color) : color;
    };
    const auto heightAt = [&](size_t i) { return span == 0 ? 0.0 : (double(p[i].z()) - low) / span; };
    size_t i = begin;
#if defined(__SSE2__)
    if (ramp.size() >= 2 && span != 0) {
      const __m128d lows = _mm_set1_pd(low), spans = _mm_set1_pd(span);
      const __m128d scale = _mm_set1_pd(double(ramp.size() - 1)), count = _mm_set1_pd(double(ramp.size()));
      const __m128d one = _mm_set1_pd(1.0);
      const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
      for (; i + 2 <= end; i += 2) {
        const __m128d z = _mm_set_pd(double(p[i + 1].z()), double(p[i].z()));
        const __m128d x = _mm_mul_pd(_mm_and_pd(_mm_div_pd(_mm_sub_pd(z, lows), spans), absMask), scale);
        if (_mm_movemask_pd(_mm_cmplt_pd(x, count)) != 3) {  // wrapping round the ramp, or not a number
          put(i, ramp.lookup(heightAt(i)));
          put(i + 1, ramp.lookup(heightAt(i + 1)));
          continue;
        }
        const __m128i whole = _mm_cvttpd_epi32(x);  // floor, x being >= 0
        const __m128d f = _mm_sub_pd(x, _mm_cvtepi32_pd(whole));
        const __m128 wa = _mm_cvtpd_ps(_mm_sub_pd(one, f));  // lanes 0 and 1: points i and i + 1
        const __m128 wb = _mm_cvtpd_ps(f);
        const auto k0 = size_t(_mm_cvtsi128_si32(whole));
        const auto k1 = size_t(_mm_cvtsi128_si32(_mm_srli_si128(whole, 4)));
        // Each product truncated on its own, then added; the sums stay below 256.
        const __m128i sum0 = _mm_add_epi32(
            _mm_cvttps_epi32(_mm_mul_ps(_mm_loadu_ps(ramp.row(k0)), _mm_shuffle_ps(wa, wa, 0x00))),
            _mm_cvttps_epi32(_mm_mul_ps(_mm_loadu_ps(ramp.nextRow(k0)), _mm_shuffle_ps(wb, wb, 0x00))));
        const __m128i sum1 = _mm_add_epi32(
            _mm_cvttps_epi32(_mm_mul_ps(_mm_loadu_ps(ramp.row(k1)), _mm_shuffle_ps(wa, wa, 0x55))),
            _mm_cvttps_epi32(_mm_mul_ps(_mm_loadu_ps(ramp.nextRow(k1)), _mm_shuffle_ps(wb, wb, 0x55))));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum0, sum1), _mm_setzero_si128());
        bool selected0 = false, selected1 = false;
        if (i < last) selected0 = *flag++;
        if (i + 1 < last) selected1 = *flag++;
        if (!selected0 && !selected1) {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(&target[i]), bytes);
          continue;
        }
        osg::Vec4ub colors[2];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(colors), bytes);
        target[i] = selected0 ? selectedHeightColor(colors[0]) : colors[0];
        target[i + 1] = selected1 ? selectedHeightColor(colors[1]) : colors[1];
      }
    }
#endif
    for (; i < end; ++i) put(i, ramp.lookup(heightAt(i)));
  });
}

// out[i] = colourOf(i, selected i) for every point, then the selection
// tint ((R + 255) / 2, G / 2, B / 2, 255) on the selected ones. Each chunk
// works on its own copies of the pointers and of `colourOf` (which captures
// by value): the colour stores are bytes, which may alias anything, and
// would otherwise force every captured value to be read again per point.
template <class ColourOf>
void paintPoints(osg::Vec4ub* out, size_t n, const std::vector<bool>& selection, const ColourOf& colourOf) {
  const size_t flagged = std::min(n, selection.size());
  forEachChunk(n, [out, flagged, &selection, &colourOf](size_t begin, size_t end) {
    osg::Vec4ub* const target = out;
    const ColourOf paint = colourOf;
    const size_t last = flagged;
    std::vector<bool>::const_iterator flag = selection.begin() + std::ptrdiff_t(std::min(begin, last));
    for (size_t i = begin; i < end; ++i) {
      bool selected = false;
      if (i < last) selected = *flag++;
      osg::Vec4ub c = paint(i, selected);
      if (selected)
        c.set(static_cast<unsigned char>((c[0] + 255) / 2), static_cast<unsigned char>(c[1] / 2),
              static_cast<unsigned char>(c[2] / 2), 255);
      target[i] = c;
    }
  });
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

  const std::vector<unsigned char>* classes = mDisplayType == "Class" ? getVertexAttributeVector("Class") : nullptr;
  if (classes) {
    if (classes->size() != n) {
      LOG_ERROR("classVec->size() != a->size(). " << classes->size() << " vs " << n);
      return;
    }
    const osg::Vec4ub* table = classColors().data();
    const size_t tableSize = classColors().size();
    const unsigned char* codes = classes->data();
    paintPoints(out, n, selection, [table, tableSize, codes](size_t i, bool) {
      return tableSize == 0 ? osg::Vec4ub(0, 0, 0, 255) : table[codes[i] % tableSize];
    });
  } else if (mDisplayType == "Height") {
    if (n > 0) {
      const auto [low, high] = heightRange(*vertices);
      const double lowest = low;
      const double range = double(high) - lowest;
      paintHeights(out, &vertices->front(), n, selection, lowest, range, RampTable(colorRamp()));
    }
  } else {
    const osg::Vec4ubArray* trueColors = mBackupColors.get();
    const size_t known = trueColors ? std::min(n, trueColors->size()) : 0;
    const osg::Vec4ub* source = known > 0 ? &(*trueColors)[0] : nullptr;
    paintPoints(out, n, selection,
                [known, source](size_t i, bool) { return i < known ? source[i] : osg::Vec4ub(0, 0, 0, 0); });
  }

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
