#pragma once
// A batch's ground control points (GCPs): surveyed points with known
// coordinates that the operator marks in the photos, as an ordered list with
// a name index, and their two files in the project's data folder.
//
// "gcp.txt" (numbers with 16 significant digits, LF line ends):
//   GCP_NAME, EASTING, NORTHING, ELEV_METERS, ACTIVE
//   P1, 1766543.125, 5432109.875, 12.5, true
// "gcpViews.csv" (numbers with 12 significant digits):
//   FeatureIndex, Photo_Filename, GCP_Num, Image_x, Image_y
//   0, images/IMG_0001.JPG, P1, 2041.5, 1503.25
// A name or photo path holding a comma, a double quote, a line end or
// surrounding blanks is written in double quotes with inner quotes doubled
// (quoteCsvField), so it reads back whole. Paths are UTF-8 on both sides.
//
// Invariant: after every change of `points` the name index matches the list
// (a name held twice resolves to its later GCP). No locks: GUI thread only.

#include "camera/TiePoint.h"
#include "core/BPath.h"

#include <Eigen/Core>

#include <map>
#include <string>
#include <vector>

class OGRSpatialReference;
struct GpsTemplate;

// The fields of a TiePoint (position, marks in photos, colour) and two more.
struct GroundControlPoint : TiePoint {
  std::string name;    // the key of the name index
  bool active = true;  // the "ACTIVE" column of the list file

  GroundControlPoint() = default;
  GroundControlPoint(const Eigen::Vector3d& positionInFrame, const std::string& pointName, bool isActive)
      : name(pointName), active(isActive) {
    position = positionInFrame;
  }
};

// A GCP mark in photo `photoIndex` at `pixel`: feature 0, colour 0, scale 1,
// orientation 0, contrast (weight) 1.
TiePointView makeGcpMark(std::size_t photoIndex, const Eigen::Vector2d& pixel);

class GroundControl {
 public:
  bool contains(const std::string& name) const { return nameIndex.count(name) != 0; }
  bool findIndex(const std::string& name, std::size_t& index) const;

  // Appends a GCP (position in the batch's frame, no marks, active) when the
  // name is not empty and not held yet. Otherwise, with makeUnique, the first
  // free name of "<name>_1", "<name>_2", ... ("1", "2", ... for an empty
  // name); without it nothing changes and the result is false.
  bool addPoint(const Eigen::Vector3d& position, const std::string& name, bool makeUnique);
  // `index` must be below the count; the later GCPs move up.
  void removePoint(std::size_t index);
  // Removes the GCPs whose entry is true; nothing changes unless the list has
  // exactly one entry per GCP.
  void removeFlagged(const std::vector<bool>& flags);
  // Removes the GCPs at the listed indices (any order; repeats and indices
  // beyond the count remove nothing more).
  void removeIndices(const std::vector<std::size_t>& indices);
  void clear();
  void rebuildNameIndex();

  // Re-expresses every position from `source` in `target` (GDAL). On failure
  // WARN "Can not transform Gcp locations", nothing changes and the result
  // is false.
  bool transformToFrame(OGRSpatialReference source, OGRSpatialReference target);
  // Into east-north-up coordinates around `originEllipsoidal` (lon, lat,
  // height above the ellipsoid) plus `offset`; on failure as above.
  bool transformToLocalCartesian(OGRSpatialReference source, const Eigen::Vector3d& originEllipsoidal,
                                 const Eigen::Vector3d& offset);

  // "gcp.txt": false when it cannot be written (an old file then stays).
  bool saveList(const BPath& path) const;
  // Appends the GCPs of a list file. Columns by header (any letter case): name
  // "GCP_NUM" or "GCP_NAME", "EAST_X" or "EASTING", "NORTH_Y" or "NORTHING",
  // "ELEV_METERS" or "ELEV_M", optional "ACTIVE" (missing: all active); empty
  // cells give 0 (and an empty name). With `elevationInFeet` elevations are
  // multiplied by 0.3048, unless the column is "ELEV_METERS" (WARN). False,
  // with nothing added, when the file cannot be read or a column is missing.
  bool loadList(const BPath& path, bool elevationInFeet);
  // "gcpViews.csv": the marks of photo 0 first, then photo 1, ...; marks of
  // photos not in `photos` are not written. False when it cannot be written.
  bool saveViews(const BPath& path, const std::vector<BPath>& photos) const;
  // Appends the marks of a marks file to the GCPs they name; rows naming an
  // unknown photo or GCP are skipped. False when the file cannot be read
  // (INFO "No GCP points marked yet") or lacks a column.
  bool loadViews(const BPath& path, const std::vector<BPath>& photos);
  // Adds the rows of a position table read through a template, named by its
  // photo-file column (made unique). False, nothing added, when it fails.
  bool importCsv(const BPath& path, const GpsTemplate& gpsTemplate);

  std::vector<GroundControlPoint> points;
  std::map<std::string, std::size_t> nameIndex;
};
