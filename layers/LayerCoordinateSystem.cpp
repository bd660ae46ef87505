// The coordinate system of a layer's world coordinates: its batch's frame,
// else the one its file was read with.
#include "layers/LayerSimpleGeometry.h"

#include "georef/GdalFrame.h"
#include "layers/LayerModelHost.h"

#include <ogr_spatialref.h>

#include <utility>

std::shared_ptr<GeographicCoordinateFrame> LayerSimpleGeometry::coordinateFrame() const {
  if (const std::optional<LayerOwningBatch> batch = layerModelHost().owningBatch(*this))
    if (batch->frame) return batch->frame;
  return readCoordinateFrame();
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
