// The coordinate system of a layer's world coordinates: the one its file was
// read with, or the one of the layers it was made from, else its batch's
// frame.
#include "layers/LayerSimpleGeometry.h"

#include "core/Log.h"
#include "georef/GdalFrame.h"
#include "layers/LayerModelHost.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <utility>

namespace {

// Whether two frames describe one coordinate system: the same object, WKT
// that GDAL finds the same (a batch's UTM frame and the same zone read from a
// LAS record), or, for frames without WKT (local ones), the same definition.
bool describeSameSystem(const GeographicCoordinateFrame& a, const GeographicCoordinateFrame& b) {
  if (&a == &b) return true;
  const std::string wktA = a.getWkt();
  const std::string wktB = b.getWkt();
  if (wktA.empty() || wktB.empty()) return wktA.empty() && wktB.empty() && a.getDefinition() == b.getDefinition();
  OGRSpatialReference srsA;
  OGRSpatialReference srsB;
  if (srsA.importFromWkt(wktA.c_str()) != OGRERR_NONE || srsB.importFromWkt(wktB.c_str()) != OGRERR_NONE)
    return wktA == wktB;
  return srsA.IsSame(&srsB);
}

}  // namespace

std::shared_ptr<GeographicCoordinateFrame> LayerSimpleGeometry::coordinateFrame() const {
  if (mixedCoordinateSystems_) return nullptr;
  // What the data themselves were read with or made from comes first: a
  // file's record is not overruled by the project whose folder it lies in.
  if (std::shared_ptr<GeographicCoordinateFrame> read = readCoordinateFrame()) return read;
  const std::optional<LayerOwningBatch> batch = layerModelHost().owningBatch(*this);
  return batch ? batch->frame : nullptr;
}

std::string LayerSimpleGeometry::spatialReferenceWkt() const {
  const std::shared_ptr<GeographicCoordinateFrame> frame = coordinateFrame();
  return frame ? frame->getWkt() : std::string();
}

void LayerSimpleGeometry::setReadSpatialReferenceWkt(const std::string& wkt) {
  readFrame_.reset();
  OGRSpatialReference srs;
  if (!wkt.empty() && srs.importFromWkt(wkt.c_str()) == OGRERR_NONE) readFrame_ = std::make_shared<GdalFrame>(srs);
}

void LayerSimpleGeometry::setReadCoordinateFrame(std::shared_ptr<GeographicCoordinateFrame> frame) {
  readFrame_ = std::move(frame);
}

void LayerSimpleGeometry::takeCoordinateSystemOf(const std::vector<const LayerSimpleGeometry*>& sources) {
  if (mixedCoordinateSystems_) return;
  std::vector<std::shared_ptr<GeographicCoordinateFrame>> systems;  // one frame per distinct system
  bool ofMixedSource = false;
  for (const LayerSimpleGeometry* source : sources) {
    if (!source) continue;
    if (source->mixedCoordinateSystems_) {
      ofMixedSource = true;
      continue;
    }
    std::shared_ptr<GeographicCoordinateFrame> frame = source->coordinateFrame();
    if (frame && std::none_of(systems.begin(), systems.end(),
                              [&](const auto& known) { return describeSameSystem(*known, *frame); }))
      systems.push_back(std::move(frame));
  }
  if (!ofMixedSource && systems.size() <= 1) {
    if (!systems.empty()) readFrame_ = systems.front();
    return;
  }
  mixedCoordinateSystems_ = true;
  readFrame_.reset();
  std::string names;
  for (const auto& frame : systems) names += (names.empty() ? "" : ", ") + frame->getName();
  LOG_WARN("Layer \"" << getName().toStdString() << "\" holds data of different coordinate systems"
                      << (systems.size() > 1 ? " (" + names + ")" : std::string())
                      << ": it is saved without a coordinate system");
}
