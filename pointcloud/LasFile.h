#pragma once
// LAS files of point layers: one file or square tiles written from points
// with optional colours and classes, and a file read into a new point layer
// with its colours and a "Class" attribute. The byte layout is LasFormat.h's.
//
// Writers take world coordinates in metres (or layer vertices plus an
// offset), 8-bit colours (alpha dropped) and LAS classes, one entry per
// point; null colours or classes are not written. A non-empty
// `spatialReferenceWkt`, the coordinate system of the coordinates, goes into
// every file's coordinate-system records (LasFormat.h). They return true when
// the whole file (every tile) was written; on failure an ERROR names the file
// and an earlier file of that name is kept. Nothing throws. Any thread; no
// shared state.

#include "core/BPath.h"

#include <Eigen/Core>
#include <osg/Array>

#include <memory>
#include <string>
#include <vector>

class LayerPointCloud;
struct LasHeaderInfo;
struct LasPoints;

// Smallest and largest coordinate per axis; (0, 0, 0) twice for no points.
void computePointBounds(const std::vector<Eigen::Vector3d>& points, Eigen::Vector3d& minimum,
                        Eigen::Vector3d& maximum);

bool writeLasFile(const BPath& filename, const std::vector<Eigen::Vector3d>& points,
                  const osg::Vec4ubArray* colors, const std::vector<unsigned char>* classes,
                  const std::string& spatialReferenceWkt = {});
// Each vertex widened to double plus `offset` (null: none). False for null
// vertices.
bool writeLasFile(const BPath& filename, const osg::Vec3Array* vertices, const osg::Vec4ubArray* colors,
                  const std::vector<unsigned char>* classes, const Eigen::Vector3d* offset,
                  const std::string& spatialReferenceWkt = {});

// Square tiles of `tileWidth` metres on the grid whose lower-left corner is
// (floor(min x / w) w, floor(min y / w) w): one file per tile holding points,
// named "<stem>_<X>_<Y><extension>" beside `filename`, X and Y the tile's
// corner minus `offset`'s x and y when given, rounded, zero-padded to 7
// characters ("-002000"). Every point lands in exactly one tile: one on the
// grid's upper edge goes to the last row or column. False for a width that
// is not positive and finite (nothing written) and when any tile failed (the
// others are still written); true without points.
bool writeLasTiles(const BPath& filename, double tileWidth, const std::vector<Eigen::Vector3d>& points,
                   const osg::Vec4ubArray* colors, const std::vector<unsigned char>* classes,
                   const Eigen::Vector3d* offset, const std::string& spatialReferenceWkt = {});

// Reads the file's points with the reader's log lines ("Using libLas to load
// <path>", then "SRS = ", "Min = ", "Max = ", "Offset = ", "Scale = " at
// INFO). A file that cannot be opened: "Cannot open <path> for read." at
// ERROR (a named pipe or a device is refused at once, after the ERROR of
// refuseNonRegularFile); any other failure: an ERROR giving the reason, then "Opening <path>"
// at ERROR; false either way.
bool readLasData(const BPath& filename, LasHeaderInfo& header, LasPoints& points);

// A new editable point layer of the file's points (world coordinates through
// LayerPointCloud::setWorldVertices, which fixes the world offset when none
// is set and there is a point), their colours (8-bit, alpha 255; formats
// without colour give (0, 0, 0, 255)), a "Class" attribute and the
// coordinate system of the file's records as the system it was read with
// (LayerSimpleGeometry::setReadSpatialReferenceWkt), unmodified; null on
// failure (readLasData's messages). The three options are the
// loaders' shared signature and have no effect on LAS input.
std::shared_ptr<LayerPointCloud> readLasFile(const BPath& filename, bool calcGlobalOffset,
                                             const osg::Vec4ub* backupColor, bool applyGlobalOffset);
