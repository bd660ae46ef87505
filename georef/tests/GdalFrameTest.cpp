/*
 * Tests GdalFrame, a coordinate frame built from an OGRSpatialReference. It checks the conversions
 * against UtmFrame, the round trip through a "wkt:" definition and the frame factory, and the
 * sentinel positions returned when no transformation exists or one fails. The last test compares
 * the WKT that each kind of frame reports with GDAL's EPSG definition.
 */
#include "georef/GdalFrame.h"

#include "georef/CoordinateFrameFactory.h"
#include "georef/LocalCartesianFrame.h"
#include "georef/NztmFrame.h"
#include "georef/UtmFrame.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Builds the reference from GDAL's EPSG database. A failed import marks the calling test failed
// and carries on, with no exception.
OGRSpatialReference epsg(int code) {
  OGRSpatialReference srs;
  EXPECT_EQ(srs.importFromEPSG(code), OGRERR_NONE);
  return srs;
}

TEST(GdalFrame, ConvertsLikeTheUtmFrame) {
  // EPSG 32760 is WGS 84 / UTM zone 60S, the same system as UtmFrame(60, false).
  const GdalFrame gdal(epsg(32760));
  const UtmFrame utm(60, false);
  const Eigen::Vector3d p(174.8, -41.3, 15.0);
  const Eigen::Vector3d q = gdal.toFrame(p);
  // The frame coordinates must agree to a millimetre; the way back to degrees is held to 1e-9
  // degrees and 1e-6 m of height.
  EXPECT_LT((q - utm.toFrame(p)).norm(), 1e-3);
  const Eigen::Vector3d back = gdal.toGeodetic(q);
  EXPECT_NEAR(back.x(), p.x(), 1e-9);
  EXPECT_NEAR(back.y(), p.y(), 1e-9);
  EXPECT_NEAR(back.z(), p.z(), 1e-6);
  EXPECT_EQ(gdal.getName(), "WGS 84 / UTM zone 60S");
}

TEST(GdalFrame, RecreatesItselfFromItsDefinition) {
  const GdalFrame original(epsg(2193));
  const std::string definition = original.getDefinition();
  // rfind from position 0 checks only the prefix: the definition must start with "wkt:".
  ASSERT_EQ(definition.rfind("wkt:", 0), 0u);
  const GeographicCoordinateFramePtr again = createCoordinateFrame(definition);
  ASSERT_NE(again, nullptr);
  ASSERT_NE(dynamic_cast<GdalFrame*>(again.get()), nullptr);
  // The factory lower-cases the name, WKT included.
  EXPECT_EQ(again->getName(), "nzgd2000 / new zealand transverse mercator 2000");
  const Eigen::Vector3d p(174.8, -41.3, 0.0);
  EXPECT_LT((again->toFrame(p) - original.toFrame(p)).norm(), 1e-6);
  // Reading the lower-cased definition again gives the same name, so one pass through the factory
  // is stable.
  EXPECT_EQ(createCoordinateFrame(again->getDefinition())->getName(), again->getName());
}

TEST(GdalFrame, BadOrMissingWktGivesNoFrame) {
  EXPECT_EQ(createGdalFrameFromWkt("PROJCS[\"x\"]"), nullptr);  // no prefix
  EXPECT_EQ(createGdalFrameFromWkt("wkt:not wkt at all"), nullptr);
  EXPECT_EQ(createCoordinateFrame("wkt:"), nullptr);
}

TEST(GdalFrame, WithoutTransformationsConvertsToSentinels) {
  // An engineering system has no transformation from or to WGS84.
  OGRSpatialReference local;
  // A local engineering system named "site grid" has no datum that relates it to WGS84.
  local.SetLocalCS("site grid");
  const GdalFrame frame(local);
  // Conversions that cannot run return invalidPosition one way and unknownGeodeticPosition the
  // other.
  EXPECT_EQ(frame.toFrame({174.0, -41.0, 3.0}), invalidPosition);
  EXPECT_EQ(frame.toGeodetic({100.0, 200.0, 3.0}), unknownGeodeticPosition);
  EXPECT_EQ(frame.getName(), "site grid");
}

TEST(GdalFrame, FailedTransformGivesSentinels) {
  const GdalFrame frame(epsg(32760));
  // The unknown-position sentinel fed back in, and a latitude of 120, both give invalidPosition.
  EXPECT_EQ(frame.toFrame(unknownGeodeticPosition), invalidPosition);
  EXPECT_EQ(frame.toFrame({174.0, 120.0, 0.0}), invalidPosition);
}

}  // namespace

// Every frame names its horizontal coordinate system as WKT for GeoTIFF keys
// and ".prj" files; a local frame has none.
TEST(FrameWkt, EachFrameGivesItsSystem) {
  struct Case {
    const char* name;
    std::shared_ptr<GeographicCoordinateFrame> frame;
    int epsgCode;  // 0: no WKT
  };
  const Case cases[] = {
      {"UTM 33N", std::make_shared<UtmFrame>(33, true), 32633},
      {"UTM 59S", std::make_shared<UtmFrame>(59, false), 32759},
      {"UPS north", std::make_shared<UtmFrame>(Eigen::Vector3d(10, 89, 0)), 32661},
      {"UPS south", std::make_shared<UtmFrame>(Eigen::Vector3d(10, -89, 0)), 32761},
      {"NZTM", std::make_shared<NztmFrame>(), 2193},
      {"GDAL", std::make_shared<GdalFrame>(epsg(3857)), 3857},
      {"local", std::make_shared<LocalCartesianFrame>(Eigen::Vector3d(174.8, -41.3, 10)), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wkt = c.frame->getWkt();
    if (c.epsgCode == 0) {
      EXPECT_TRUE(wkt.empty());
      continue;
    }
    OGRSpatialReference read;
    ASSERT_EQ(read.importFromWkt(wkt.c_str()), OGRERR_NONE) << wkt;
    const OGRSpatialReference expected = epsg(c.epsgCode);
    // IsSame compares the systems themselves; the authority code then checks that the WKT also
    // carries the EPSG number.
    EXPECT_TRUE(read.IsSame(&expected)) << wkt;
    const char* code = read.GetAuthorityCode(nullptr);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(std::string(code), std::to_string(c.epsgCode));
  }
}
