#pragma once
// Transverse Mercator projection by Redfearn's series, in the form the New
// Zealand geodetic authority publishes for its NZGD2000 projections, and the
// NZTM2000 projection built on it (GRS80, central meridian 173 E, scale 0.9996,
// false easting 1600000 m, false northing 10000000 m).
//
// Angles are radians; distances metres. All functions are pure and thread-safe.

struct TmProjection {
  double centralMeridian = 0;   // radians
  double scaleFactor = 1;       // on the central meridian
  double originLatitude = 0;    // radians
  double falseEasting = 0;      // metres
  double falseNorthing = 0;     // metres
  double unitToMetre = 1;       // metres per projection unit
  double a = 0;                 // semi-major axis, metres
  double inverseFlattening = 0;
  double f = 0;                 // 1 / inverseFlattening
  double e2 = 0;                // 2f - f^2
  double originMeridianArc = 0; // meridianArc(originLatitude)

  // Fills every member, derived ones included.
  TmProjection(double centralMeridianRad, double scale, double originLatitudeRad, double falseEastingM,
               double falseNorthingM, double unitToMetreFactor, double semiMajorAxisM,
               double inverseFlatteningValue);

  // Meridian distance in metres from the equator to `latitude`.
  double meridianArc(double latitude) const;
  // The latitude whose meridian distance is `meridianDistanceM`.
  double footPointLatitude(double meridianDistanceM) const;
  // (longitude, latitude) -> (easting, northing); the longitude is taken
  // modulo whole turns. Non-finite input gives non-finite output.
  void fromGeodetic(double longitude, double latitude, double& easting, double& northing) const;
  // (easting, northing) -> (longitude, latitude).
  void toGeodetic(double easting, double northing, double& longitude, double& latitude) const;
};

// The NZTM2000 projection record, made once on first use (thread-safe).
const TmProjection& nztmProjection();

// NZTM forward: latitude and longitude in radians -> northing and easting in metres.
void geodeticToNztm(double latitude, double longitude, double& northing, double& easting);
// NZTM inverse: northing and easting in metres -> latitude and longitude in radians.
void nztmToGeodetic(double northing, double easting, double& latitude, double& longitude);
