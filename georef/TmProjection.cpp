/*
 * Implements Redfearn's transverse Mercator series. The constructor derives the flattening, e
 * squared and the origin's meridian arc once. fromGeodetic combines the meridian arc with series
 * in the longitude offset, and toGeodetic inverts through the foot-point latitude. The NZTM
 * wrappers share one lazily built projection and only reorder arguments.
 */
#include "georef/TmProjection.h"

#include <cmath>

namespace {
// The published formulae use these rounded values of pi and two pi, both for
// the central meridian and for wrapping longitude differences; keeping them
// reproduces the published coordinates to the last digit.
constexpr double kPiRounded = 3.1415926535898;
constexpr double kTwoPiRounded = 6.2831853071796;
}  // namespace

TmProjection::TmProjection(double centralMeridianRad, double scale, double originLatitudeRad,
                           double falseEastingM, double falseNorthingM, double unitToMetreFactor,
                           double semiMajorAxisM, double inverseFlatteningValue)
    : centralMeridian(centralMeridianRad),
      scaleFactor(scale),
      originLatitude(originLatitudeRad),
      falseEasting(falseEastingM),
      falseNorthing(falseNorthingM),
      unitToMetre(unitToMetreFactor),
      a(semiMajorAxisM),
      inverseFlattening(inverseFlatteningValue) {
  // An inverse flattening of 0 is treated as a sphere: f and e2 become 0.
  f = inverseFlattening != 0 ? 1.0 / inverseFlattening : 0.0;
  e2 = 2.0 * f - f * f;
  // This must come after e2, which meridianArc reads. With origin latitude 0, as in NZTM, every
  // term is zero and the arc is 0.
  originMeridianArc = meridianArc(originLatitude);
}

double TmProjection::meridianArc(double latitude) const {
  const double e4 = e2 * e2;
  const double e6 = e4 * e2;
  const double A0 = 1 - (e2 / 4.0) - (3.0 * e4 / 64.0) - (5.0 * e6 / 256.0);
  const double A2 = (3.0 / 8.0) * (e2 + e4 / 4.0 + 15.0 * e6 / 128.0);
  const double A4 = (15.0 / 256.0) * (e4 + 3.0 * e6 / 4.0);
  const double A6 = 35.0 * e6 / 3072.0;
  return a * (A0 * latitude - A2 * std::sin(2 * latitude) + A4 * std::sin(4 * latitude) -
              A6 * std::sin(6 * latitude));
}

// Inverts meridianArc by a series in the third flattening n = f/(2-f). sig is the distance divided
// by g, the rectifying radius, and is then corrected by sine terms up to 8 sig.
double TmProjection::footPointLatitude(double meridianDistanceM) const {
  const double n = f / (2.0 - f);
  const double n2 = n * n;
  const double n3 = n2 * n;
  const double n4 = n2 * n2;
  const double g = a * (1.0 - n) * (1.0 - n2) * (1 + 9.0 * n2 / 4.0 + 225.0 * n4 / 64.0);
  const double sig = meridianDistanceM / g;
  return sig + (3.0 * n / 2.0 - 27.0 * n3 / 32.0) * std::sin(2.0 * sig) +
         (21.0 * n2 / 16.0 - 55.0 * n4 / 32.0) * std::sin(4.0 * sig) + (151.0 * n3 / 96.0) * std::sin(6.0 * sig) +
         (1097.0 * n4 / 512.0) * std::sin(8.0 * sig);
}

void TmProjection::fromGeodetic(double longitude, double latitude, double& easting, double& northing) const {
  // Into [-pi, pi] by whole turns of the rounded two pi. One remainder in
  // place of repeated subtraction: that never ends for an infinite or huge
  // longitude (NaN stays NaN).
  double dlon = longitude - centralMeridian;
  // For example, central meridian 173 deg and longitude -179 deg give dlon -352 deg, which the
  // remainder wraps to 8 deg.
  if (dlon > kPiRounded || dlon < -kPiRounded) dlon = std::remainder(dlon, kTwoPiRounded);

  const double m = meridianArc(latitude);
  const double slt = std::sin(latitude);
  const double clt = std::cos(latitude);
  const double eslt = 1.0 - e2 * slt * slt;
  // eta is the prime-vertical radius of curvature and rho the meridian radius; the series use
  // their ratio psi.
  const double eta = a / std::sqrt(eslt);
  const double rho = eta * (1.0 - e2) / eslt;
  const double psi = eta / rho;

  const double w = clt * dlon;
  const double w2 = w * w;

  const double t = slt / clt;
  const double t2 = t * t;
  const double t4 = t2 * t2;
  const double t6 = t2 * t4;

  // Easting.
  const double trm1 = (psi - t2) / 6.0;
  const double trm2 =
      (((4.0 * (1.0 - 6.0 * t2) * psi + (1.0 + 8.0 * t2)) * psi - 2.0 * t2) * psi + t4) / 120.0;
  const double trm3 = (61 - 479.0 * t2 + 179.0 * t4 - t6) / 5040.0;
  // In Horner form the bracket is 1 + trm1 w2 + trm2 w2^2 + trm3 w2^3, scaled by the scale factor
  // times the east-west arc length along the parallel.
  const double gce = (scaleFactor * eta * dlon * clt) * (((trm3 * w2 + trm2) * w2 + trm1) * w2 + 1.0);
  // The false easting is added after the unit conversion, so it is in projection units (metres for
  // NZTM, where unitToMetre is 1).
  easting = gce / unitToMetre + falseEasting;

  // Northing.
  const double trn1 = ((4.0 * psi + 1) * psi - t2) / 24.0;
  const double trn2 =
      ((((8.0 * (11.0 - 24.0 * t2) * psi - 28.0 * (1.0 - 6.0 * t2)) * psi + (1.0 - 32.0 * t2)) * psi - 2.0 * t2) *
           psi +
       t4) /
      720.0;
  const double trn3 = (1385.0 - 3111.0 * t2 + 543.0 * t4 - t6) / 40320.0;
  const double gcn = (eta * t) * ((((trn3 * w2 + trn2) * w2 + trn1) * w2 + 0.5) * w2);
  // The arc is measured from the origin latitude before scaling. For example, latitude -41 deg
  // gives an arc near -4.54e6 m, which is about -4.538e6 after the 0.9996 scale, so the northing
  // is about 5.46e6.
  northing = (gcn + m - originMeridianArc) * scaleFactor / unitToMetre + falseNorthing;
}

void TmProjection::toGeodetic(double easting, double northing, double& longitude, double& latitude) const {
  // Undoes the false northing, the unit and the scale, then adds back the origin's arc, to give
  // the foot point's meridian distance from the equator.
  const double cn1 = (northing - falseNorthing) * unitToMetre / scaleFactor + originMeridianArc;
  const double fphi = footPointLatitude(cn1);
  const double slt = std::sin(fphi);
  const double clt = std::cos(fphi);

  const double eslt = 1.0 - e2 * slt * slt;
  const double eta = a / std::sqrt(eslt);
  const double rho = eta * (1.0 - e2) / eslt;
  const double psi = eta / rho;

  const double E = (easting - falseEasting) * unitToMetre;
  const double x = E / (eta * scaleFactor);
  const double x2 = x * x;

  const double t = slt / clt;
  const double t2 = t * t;
  const double t4 = t2 * t2;

  // Latitude.
  const double trm1 = 1.0 / 2.0;
  const double trm2 = ((-4.0 * psi + 9.0 * (1 - t2)) * psi + 12.0 * t2) / 24.0;
  const double trm3 = ((((8.0 * (11.0 - 24.0 * t2) * psi - 12.0 * (21.0 - 71.0 * t2)) * psi +
                         15.0 * ((15.0 * t2 - 98.0) * t2 + 15)) *
                            psi +
                        180.0 * ((-3.0 * t2 + 5.0) * t2)) *
                           psi +
                       360.0 * t4) /
                      720.0;
  const double trm4 = (((1575.0 * t2 + 4095.0) * t2 + 3633.0) * t2 + 1385.0) / 40320.0;
  // Corrects the foot-point latitude by a Horner polynomial in x2. On the central meridian E is 0,
  // so the latitude equals the foot-point latitude.
  latitude = fphi + (t * x * E / (scaleFactor * rho)) * (((trm4 * x2 - trm3) * x2 + trm2) * x2 - trm1);

  // Longitude.
  const double trn1 = 1.0;
  const double trn2 = (psi + 2.0 * t2) / 6.0;
  const double trn3 = (((-4.0 * (1.0 - 6.0 * t2) * psi + (9.0 - 68.0 * t2)) * psi + 72.0 * t2) * psi + 24.0 * t4) / 120.0;
  const double trn4 = (((720.0 * t2 + 1320.0) * t2 + 662.0) * t2 + 61.0) / 5040.0;
  // For small x the bracket is about -1, so the longitude is about the central meridian plus
  // x/cos(fphi): east of the meridian x is positive and the longitude is larger.
  longitude = centralMeridian - (x / clt) * (((trn4 * x2 - trn3) * x2 + trn2) * x2 - trn1);
}

const TmProjection& nztmProjection() {
  // A function-local static: the one-time initialisation is thread-safe.
  static const TmProjection projection(173.0 / 180.0 * kPiRounded, 0.9996, 0.0, 1600000.0, 10000000.0, 1.0,
                                       6378137.0, 298.257222101);
  return projection;
}

void geodeticToNztm(double latitude, double longitude, double& northing, double& easting) {
  // Only reorders: the public functions take latitude first, while the methods take longitude
  // first.
  nztmProjection().fromGeodetic(longitude, latitude, easting, northing);
}

void nztmToGeodetic(double northing, double easting, double& latitude, double& longitude) {
  nztmProjection().toGeodetic(easting, northing, longitude, latitude);
}
