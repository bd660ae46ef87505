// LAS files: the writer checked by a parser of the published layout, the
// reader on files built byte by byte for every version and point format,
// tiles, colours and classes, and bad input.
#include "pointcloud/LasFile.h"

#include "core/LogPath.h"
#include "core/SaveOptions.h"
#include "core/testing/FileFailureChecks.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "layers/LayerFileWriters.h"
#include "georef/NztmFrame.h"
#include "georef/SpatialReferenceUtils.h"
#include "georef/UtmFrame.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "pointcloud/LasFormat.h"
#include "pointcloud/PointCloudFileWriters.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/LasBytes.h"
#include "pointcloud/tests/TestPointClouds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

class LasFiles : public TempFolderTest {
 protected:
  // The temporary ofstream is destroyed at the end of the statement, so the bytes are flushed and
  // the file closed before the path is returned.
  BPath writeBytes(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  ParsedLas parse(const std::string& name) const { return parseLasBytes(readFileText(path(name))); }

  // model is declared before host, which is constructed from it, so the members are initialised in
  // that order.
  FakeLayerModelHost model;
  FakePointCloudHost host{model};
  LogCapture log;
};

std::vector<osg::Vec4ub> colorsOf(const LayerPointCloud& layer) { return trueColorsOf(layer); }

}  // namespace

// Each case is written with writeLasFile and every field is checked through parseLasBytes, so the
// writer is judged against the published layout rather than against the program's own reader.
TEST_F(LasFiles, WriterCasesReadByThePublishedLayout) {
  struct Case {
    const char* name;
    std::vector<Eigen::Vector3d> points;
    std::vector<osg::Vec4ub> colors;
    std::vector<unsigned char> classes;
    Eigen::Vector3d offset;
    std::vector<uint16_t> rgb;
    std::vector<uint8_t> classBytes;
    const char* warning;
  };
  // The expected offsets match the centre of the bounds rounded down to a multiple of 1000, with z
  // at 0: x from 5300.25 to 5900.75 centres at 5600.5 and gives 5000. Colours are 8-bit values
  // times 257 (200 gives 51400). Given classes carry 32 on top: 2 gives 34, 31 gives 63, and 40,
  // above 31, is written as class 1, so 33.
  const std::vector<Case> cases = {
      {"two points", {{5300.25, 7400.5, 35.2}, {5900.75, 8200.0, 48.0}}, {}, {}, {5000, 7000, 0}, {0, 0, 0, 0, 0, 0},
       {0, 0}, nullptr},
      {"centre -1500.5", {{-1000, 10, 0}, {-2001, 20, 0}}, {}, {}, {-2000, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0}, nullptr},
      {"class 2 and colour", {{1, 2, 3}}, {{200, 100, 50, 255}}, {2}, {0, 0, 0}, {51400, 25700, 12850}, {34}, nullptr},
      {"class 40", {{1, 2, 3}, {4, 5, 6}}, {{0, 0, 0, 255}, {255, 255, 255, 255}}, {40, 31}, {0, 0, 0},
       {0, 0, 0, 65535, 65535, 65535}, {33, 63}, "WARN - 1 points of a class above 31 written as class 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // A null colour array and a null class pointer stand for no colours or classes, and those
    // cases expect zero colour and class bytes.
    osg::ref_ptr<osg::Vec4ubArray> colors =
        c.colors.empty() ? nullptr : new osg::Vec4ubArray(c.colors.begin(), c.colors.end());
    ASSERT_TRUE(writeLasFile(path("case.las"), c.points, colors.get(), c.classes.empty() ? nullptr : &c.classes));
    const ParsedLas las = parse("case.las");
    EXPECT_EQ(las.signature, "LASF");
    EXPECT_EQ(las.major, 1);
    EXPECT_EQ(las.minor, 2);
    EXPECT_EQ(las.format, 2);
    EXPECT_EQ(las.recordLength, 26);
    EXPECT_EQ(las.headerSize, 227);
    EXPECT_EQ(las.dataOffset, 227u);
    EXPECT_EQ(las.vlrCount, 0u);
    ASSERT_EQ(las.count, c.points.size());
    Eigen::Vector3d minimum, maximum;
    computePointBounds(c.points, minimum, maximum);
    // The header bounds must equal the exact bounds of the input, not the rounded stored values.
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(las.offset[a], c.offset[a]);
      EXPECT_EQ(las.scale[a], 0.001);
      EXPECT_EQ(las.minimum[a], minimum[a]);
      EXPECT_EQ(las.maximum[a], maximum[a]);
    }
    // Rounding to the nearest stored integer at scale 0.001 keeps each coordinate within half a
    // unit, 0.0005.
    for (size_t i = 0; i < c.points.size(); ++i)
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(las.xyz[3 * i + a], c.points[i][a], 0.0005);
    EXPECT_EQ(las.rgb, c.rgb);
    EXPECT_EQ(las.classBytes, c.classBytes);
    if (c.warning) {
      EXPECT_TRUE(log.containsPart(c.warning)) << log.lines().join("\n").toStdString();
    }
  }
  // Checks computePointBounds itself, since the header bounds above are compared against it.
  Eigen::Vector3d minimum, maximum;
  computePointBounds(cases[0].points, minimum, maximum);
  EXPECT_EQ(minimum, Eigen::Vector3d(5300.25, 7400.5, 35.2));
  EXPECT_EQ(maximum, Eigen::Vector3d(5900.75, 8200.0, 48.0));
}

TEST_F(LasFiles, RoundTripKeepsCoordinatesColoursAndClasses) {
  std::vector<Eigen::Vector3d> points;
  osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray;
  std::vector<unsigned char> classes;
  for (int i = 0; i < 1000; ++i) {
    points.emplace_back(430000.123456 + i * 0.37, 5800000.98765 - i * 0.11, 12.3456 + (i % 17));
    colors->push_back(osg::Vec4ub(i % 256, (3 * i) % 256, 255 - i % 256, 255));
    classes.push_back(static_cast<unsigned char>(i % 32));
  }
  ASSERT_TRUE(writeLasFile(path("round.las"), points, colors.get(), &classes));
  LasHeaderInfo header;
  LasPoints read;
  ASSERT_TRUE(readLasData(path("round.las"), header, read));
  ASSERT_EQ(read.size(), points.size());
  // Whether the colours are taken as 8-bit decides how lasColorByte maps the stored values back,
  // so the check holds for either decision.
  const bool eightBit = lasColorsFitInEightBits(read);
  for (size_t i = 0; i < points.size(); ++i) {
    for (int a = 0; a < 3; ++a) ASSERT_NEAR(read.xyz[3 * i + a], points[i][a], 0.001);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(lasColorByte(read.rgb[3 * i + c], eightBit), (*colors)[i][c]);
    ASSERT_EQ(read.classes[i], classes[i]);
  }

  // Through a layer: the first file fixes the world offset at the mean x and y.
  std::shared_ptr<LayerPointCloud> layer = readLasFile(path("round.las"), true, nullptr, true);
  ASSERT_TRUE(layer);
  ASSERT_TRUE(model.offsetSet);
  // The mean of 430000.123456 + 0.37 i for i = 0..999 is 430000.123456 + 499.5 * 0.37, about
  // 430184.94.
  EXPECT_NEAR(model.offset.x(), 430000.123456 + 999 * 0.37 / 2, 0.001);
  EXPECT_EQ(model.offset.z(), 0);
  EXPECT_FALSE(layer->isModified());
  EXPECT_TRUE(layer->isEditable());
  expectConsistent(*layer);
  ASSERT_EQ(layer->getVertices()->size(), points.size());
  EXPECT_EQ(colorsOf(*layer)[10], (*colors)[10]);
  EXPECT_EQ(*layer->getVertexAttributeVector("Class"), classes);
  std::vector<Eigen::Vector3d> world;
  layer->getWorldVertices(world);
  EXPECT_NEAR(world[500].x(), points[500].x(), 0.01);
  EXPECT_TRUE(
      log.contains("INFO - Using libLas to load " + QString::fromStdString(quotedPathForLog(path("round.las")))));
  // The logged header offset is not the world offset: it is the bounds centre rounded down to
  // 1000, 5799000 for y values from about 5799891 to 5800001.
  EXPECT_TRUE(log.contains("INFO - Offset = 430000, 5799000, 0"));
  EXPECT_TRUE(log.contains("INFO - Scale = 0.001, 0.001, 0.001"));
}

TEST_F(LasFiles, ColoursOfOtherProgramsAndEightBitFiles) {
  struct Case {
    const char* name;
    std::vector<std::array<uint16_t, 3>> stored;
    std::vector<osg::Vec4ub> expected;
  };
  // 16-bit values are read by their high byte: 51200 / 256 = 200, 65535 gives 255 and 256 gives 1.
  // In the second case no value exceeds 255, and the expected colours are the stored values
  // themselves.
  const std::vector<Case> cases = {
      {"16-bit colours", {{51200, 25600, 12800}, {65535, 0, 256}}, {{200, 100, 50, 255}, {255, 0, 1, 255}}},
      {"values up to 255 read as stored", {{200, 100, 50}, {255, 0, 1}}, {{200, 100, 50, 255}, {255, 0, 1, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LasTestFileLayout layout;
    for (const auto& rgb : c.stored) layout.points.push_back(LasTestPoint{1, 2, 3, rgb[0], rgb[1], rgb[2], 2});
    std::shared_ptr<LayerPointCloud> layer =
        readLasFile(writeBytes("colours.las", buildLasBytes(layout)), true, nullptr, true);
    ASSERT_TRUE(layer);
    EXPECT_EQ(colorsOf(*layer), c.expected);
  }
}

TEST_F(LasFiles, ReadsEveryVersionAndPointFormatWithExtraBytes) {
  // 46 files: five minor versions times formats 0-3, plus formats 6-8 for 1.4 only, each with and
  // without 7 extra bytes per record.
  for (int minor = 0; minor <= 4; ++minor)
    for (int format : {0, 1, 2, 3, 6, 7, 8})
      for (int extra : {0, 7}) {
        if (format >= 6 && minor < 4) continue;  // formats 6-8 came with LAS 1.4
        SCOPED_TRACE("1." + std::to_string(minor) + " format " + std::to_string(format) + " extra " +
                     std::to_string(extra));
        LasTestFileLayout layout;
        layout.minor = minor;
        layout.format = format;
        layout.extraBytes = extra;
        // For formats 0-3 the byte 0xC0 | 5 sets the top two flag bits over class 5 and the reader
        // must give 5; formats 6-8 hold the class whole, so 40 comes back unchanged.
        layout.points = {LasTestPoint{150, -250, 1234, 51200, 256, 65535, uint8_t(format >= 6 ? 40 : 0xC0 | 5)},
                       LasTestPoint{-7, 8, -9, 0, 512, 1024, uint8_t(format >= 6 ? 2 : 2)}};
        LasHeaderInfo header;
        LasPoints points;
        std::string error;
        ASSERT_TRUE(readLasPoints(writeBytes("v.las", buildLasBytes(layout)), header, points, error)) << error;
        ASSERT_EQ(points.size(), 2u);
        EXPECT_EQ(header.pointFormat, format);
        EXPECT_EQ(header.versionMinor, minor);
        // With the default scale 0.01 and offsets 1000, 2000, 0: x 150 gives 1001.5, y -250 gives
        // 1997.5, z 1234 gives 12.34, and the second point's x of -7 gives 999.93.
        EXPECT_DOUBLE_EQ(points.xyz[0], 1000 + 1.5);
        EXPECT_DOUBLE_EQ(points.xyz[1], 2000 - 2.5);
        EXPECT_DOUBLE_EQ(points.xyz[2], 12.34);
        EXPECT_DOUBLE_EQ(points.xyz[3], 1000 - 0.07);
        EXPECT_EQ(points.classes, (std::vector<uint8_t>{uint8_t(format >= 6 ? 40 : 5), 2}));
        const bool colour = format == 2 || format == 3 || format == 7 || format == 8;
        EXPECT_EQ(points.hasColor, colour);
        // Formats without colour must report zeros, whatever lies in the records' extra bytes.
        EXPECT_EQ(points.rgb, colour ? (std::vector<uint16_t>{51200, 256, 65535, 0, 512, 1024})
                                     : std::vector<uint16_t>(6, 0));
      }
  // Formats without colour give opaque black.
  LasTestFileLayout layout;
  layout.format = 1;
  // The colour values of 9 are never written, since format 1 has no colour fields.
  layout.points = {LasTestPoint{1, 2, 3, 9, 9, 9, 2}};
  std::shared_ptr<LayerPointCloud> layer = readLasFile(writeBytes("f1.las", buildLasBytes(layout)), true, nullptr, true);
  ASSERT_TRUE(layer);
  EXPECT_EQ(colorsOf(*layer), (std::vector<osg::Vec4ub>{{0, 0, 0, 255}}));
}

TEST_F(LasFiles, CoordinateSystemRecordGivesTheSrsLine) {
  LasTestFileLayout layout;
  layout.wkt = "PROJCS[\"NZGD2000 / New Zealand Transverse Mercator 2000\"]";
  layout.points = {LasTestPoint{}};
  ASSERT_TRUE(readLasFile(writeBytes("srs.las", buildLasBytes(layout)), true, nullptr, true));
  // The logged line carries the WKT text without the record's terminating zero byte.
  EXPECT_TRUE(log.contains("INFO - SRS = PROJCS[\"NZGD2000 / New Zealand Transverse Mercator 2000\"]"));
}

// A coordinate system goes into the file as the published layout reads it:
// the GeoTIFF keys of its EPSG code when the registry has one, and the WKT
// record; the points follow the records. The program's reader gives the
// system back.
TEST_F(LasFiles, CoordinateSystemIsWrittenAsGeoKeysAndWkt) {
  // A transverse Mercator definition with no EPSG code, for the case that gets no GeoTIFF keys.
  OGRSpatialReference custom;
  ASSERT_EQ(custom.importFromProj4("+proj=tmerc +lat_0=10 +lon_0=20 +k=1 +x_0=0 +y_0=0 +datum=WGS84 +units=m"),
            OGRERR_NONE);
  using Keys = std::vector<std::pair<uint16_t, uint16_t>>;
  struct Case {
    const char* name;
    std::string wkt;
    Keys keys;
  };
  const std::vector<Case> cases = {
      {"UTM zone 33N", UtmFrame(33, true).getWkt(), {{1024, 1}, {3072, 32633}}},
      {"NZTM", NztmFrame().getWkt(), {{1024, 1}, {3072, 2193}}},
      {"WGS 84", epsgWkt(4326), {{1024, 2}, {2048, 4326}}},
      {"a system the registry does not have", exportSrsToWkt(custom), {}},
      {"none", "", {}},
  };
  const std::vector<Eigen::Vector3d> points = {{5300.25, 7400.5, 35.2}, {5900.75, 8200.0, 48.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    ASSERT_TRUE(writeLasFile(path("system.las"), points, nullptr, nullptr, c.wkt));
    const ParsedLas las = parse("system.las");
    EXPECT_EQ(las.minor, 2);
    // One key record when the system has an EPSG code, one WKT record when there is a WKT, and
    // none when there is no system.
    EXPECT_EQ(las.records.size(), size_t(c.keys.empty() ? 0 : 1) + size_t(c.wkt.empty() ? 0 : 1));
    EXPECT_EQ(las.vlrCount, las.records.size());
    size_t recordBytes = 0;
    for (const ParsedLasRecord& record : las.records) recordBytes += 54 + record.payload.size();
    // The points follow the records directly: the 227-byte header plus each record's 54-byte
    // header and payload.
    EXPECT_EQ(las.dataOffset, 227 + recordBytes);
    EXPECT_EQ(lasGeoKeys(las.payloadOf("LASF_Projection", 34735)), c.keys);
    EXPECT_EQ(las.payloadOf("LASF_Projection", 2112), c.wkt.empty() ? std::string() : c.wkt + std::string(1, '\0'));
    ASSERT_EQ(las.count, 2u);
    // xyz[3] is the second point's x; read.xyz[4] below is its y.
    EXPECT_NEAR(las.xyz[3], 5900.75, 0.0005);

    LasHeaderInfo header;
    LasPoints read;
    ASSERT_TRUE(readLasData(path("system.las"), header, read));
    // The reader gives back the WKT text unchanged, or an empty string when none was written.
    EXPECT_EQ(header.wkt, c.wkt);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_NEAR(read.xyz[4], 8200.0, 0.0005);
    if (!c.wkt.empty()) {
      EXPECT_TRUE(log.contains("INFO - SRS = " + QString::fromStdString(c.wkt)));
    }
  }
}

// A layer of a batch with a coordinate system carries it when the file holds
// world coordinates in metres: not with an axis in feet, nor relative to
// another origin than the world offset.
TEST_F(LasFiles, LayerSavesCarryTheSystemOfWorldCoordinates) {
  using Keys = std::vector<std::pair<uint16_t, uint16_t>>;
  registerPointCloudFileWriters();
  const auto frame = std::make_shared<UtmFrame>(33, true);
  const std::string utm = frame->getWkt();
  // The world offset equals world below, so &world writes world coordinates, while &none writes
  // coordinates relative to the offset, which the expected results treat as not carrying the
  // system.
  model.setOffset(Eigen::Vector3d(100, 200, 0));
  auto cloud = makeCloud(5, CloudOptions{true, false, false, true});
  // The batch's UTM 33N frame is the system that the saves in world metres should carry.
  model.layerBatches[cloud.get()] = LayerOwningBatch{path("project"), frame};
  const Eigen::Vector3d world(100, 200, 0), none = Eigen::Vector3d::Zero();
  SaveOptions metres;
  SaveOptions feet;
  feet.unitsX = feet.unitsY = feet.unitsZ = SaveOptions::Feet;
  SaveOptions tiles;
  tiles.tileOutput = true;
  struct Case {
    const char* name;
    std::function<bool()> save;
    const char* file;
    bool carries;
  };
  // Tile files take the base name with the tile corner's x and y appended, seven characters each.
  const std::vector<Case> cases = {
      {"options, metres", [&] { return cloud->saveLas(path("m.las"), metres); }, "m.las", true},
      {"options, feet", [&] { return cloud->saveLas(path("f.las"), feet); }, "f.las", false},
      {"options, tiles", [&] { return cloud->saveLas(path("t.las"), tiles); }, "t_0000000_0000000.las", true},
      {"world offset added", [&] { return cloud->saveLas(path("w.las"), &world, true); }, "w.las", true},
      {"stored coordinates", [&] { return cloud->saveLas(path("s.las"), &none, true); }, "s.las", false},
      {"tiles with the world offset", [&] { return cloud->saveLasTiled(1000, path("d.las"), &world, true); },
       "d_0000000_0000000.las", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.save());
    const ParsedLas las = parse(c.file);
    EXPECT_EQ(las.payloadOf("LASF_Projection", 2112), c.carries ? utm + std::string(1, '\0') : std::string());
    const Keys keys = c.carries ? Keys{{1024, 1}, {3072, 32633}} : Keys{};
    EXPECT_EQ(lasGeoKeys(las.payloadOf("LASF_Projection", 34735)), keys);
    ASSERT_EQ(las.count, 5u);
  }
  withdrawPointCloudFileWriters();
}

// A layer of no batch carries the system its file was read with, in every
// LAS file and PLY comment it is saved to; a layer read without one, and a
// layer made in the program, carry none.
// The system a layer's file declared is the one its saves carry, also when
// the layer belongs to a project of another system (a file of its folder);
// a layer that declares none takes its project's.
TEST_F(LasFiles, LayerKeepsTheSystemItWasReadWith) {
  registerPointCloudFileWriters();
  const UtmFrame zone15(15, true);
  const auto zone11 = std::make_shared<UtmFrame>(11, true);
  const std::vector<Eigen::Vector3d> points{{500100.5, 4982000.25, 210}, {500200.75, 4982100.5, 220}};
  ASSERT_TRUE(writeLasFile(path("with.las"), points, nullptr, nullptr, zone15.getWkt()));
  ASSERT_TRUE(writeLasFile(path("without.las"), points, nullptr, nullptr));
  struct Case {
    const char* name;
    std::function<std::shared_ptr<LayerPointCloud>()> make;
    bool ofProject11;  // the host finds it a layer of a UTM 11N project
    int epsg;          // the system its saves carry; 0: none
  };
  const Case cases[] = {
      {"read with a system", [&] { return readLasFile(path("with.las"), true, nullptr, true); }, false, 32615},
      {"read without one", [&] { return readLasFile(path("without.las"), true, nullptr, true); }, false, 0},
      {"made in the program", [] { return makeCloud(3, CloudOptions{true, false, false, true}); }, false, 0},
      {"read with a system, of a project of another",
       [&] { return readLasFile(path("with.las"), true, nullptr, true); }, true, 32615},
      {"read without one, of a project", [&] { return readLasFile(path("without.las"), true, nullptr, true); }, true,
       32611},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<LayerPointCloud> layer = c.make();
    ASSERT_TRUE(layer);
    // Attaching the batch after the layer is made lets the host find it a layer of a UTM 11N
    // project; it is erased at the end of each case, so the next case starts with none.
    if (c.ofProject11) model.layerBatches[layer.get()] = LayerOwningBatch{path("project11"), zone11};
    const bool carries = c.epsg != 0;
    const Eigen::Vector3d world = globalOffsetOrZero();
    ASSERT_TRUE(layer->saveLas(path("saved.las"), &world, true));
    LasHeaderInfo header;
    LasPoints read;
    ASSERT_TRUE(readLasData(path("saved.las"), header, read));
    // The saved system is checked by its EPSG code through the program's reader.
    EXPECT_EQ(epsgIdentityOfWkt(header.wkt).code, c.epsg) << header.wkt;
    EXPECT_EQ(header.wkt.empty(), !carries);
    SaveOptions options;
    // ASCII output, so the comment lines can be searched as text.
    options.binary = false;
    ASSERT_TRUE(layer->savePly(path("saved.ply"), options));
    const std::string ply = readFileText(path("saved.ply"));
    if (c.epsg == 32615) {
      // The expected names differ: the declared system as its WKT names it, and the project's as
      // UTM zone 11N.
      EXPECT_NE(ply.find("comment coordinates WGS 84 / UTM zone 15N\r\n"), std::string::npos);
    }
    if (c.epsg == 32611) {
      EXPECT_NE(ply.find("comment coordinates UTM zone 11N\r\n"), std::string::npos) << ply.substr(0, 200);
    }
    // When nothing is carried there is no coordinates comment at all.
    EXPECT_EQ(ply.find("comment coordinates") != std::string::npos, carries);
    model.layerBatches.erase(layer.get());
  }
  withdrawPointCloudFileWriters();
}

TEST_F(LasFiles, EmptyFileGivesAnEmptyLayerAndNoOffset) {
  // An empty point list still gives a successful write.
  ASSERT_TRUE(writeLasFile(path("empty.las"), std::vector<Eigen::Vector3d>(), nullptr, nullptr));
  const ParsedLas las = parse("empty.las");
  EXPECT_EQ(las.count, 0u);
  for (int a = 0; a < 3; ++a) {
    // With no points, the header's offset and bounds are all zero.
    EXPECT_EQ(las.offset[a], 0);
    EXPECT_EQ(las.minimum[a], 0);
    EXPECT_EQ(las.maximum[a], 0);
  }
  std::shared_ptr<LayerPointCloud> layer = readLasFile(path("empty.las"), true, nullptr, true);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->getVertices()->size(), 0u);
  // The Class attribute exists even without points, empty.
  ASSERT_NE(layer->getVertexAttributeVector("Class"), nullptr);
  EXPECT_TRUE(layer->getVertexAttributeVector("Class")->empty());
  // With no points, the first file sets no world offset.
  EXPECT_FALSE(model.offsetSet);
}

TEST_F(LasFiles, TilesNamedByTheirCorners) {
  // At width 1000 the tile corners are x 5000 and 6000, all at y 7000; 5999.5 stays in the 5000
  // tile and 6000 begins the next.
  const std::vector<Eigen::Vector3d> points = {
      {5300, 7400, 1}, {6200, 7900, 2}, {5999.5, 7500, 3}, {6000, 7450, 4}};
  const std::vector<unsigned char> classes = {1, 2, 3, 4};
  struct Case {
    const char* name;
    const Eigen::Vector3d* offset;
    std::vector<std::string> files;
  };
  const Eigen::Vector3d offset(5000, 7000, 0);
  // With an offset, the corners in the names are taken relative to it (5000 gives 0 and 6000 gives
  // 1000), while the written coordinates stay unchanged.
  const std::vector<Case> cases = {
      {"corners", nullptr, {"cloud_0005000_0007000.las", "cloud_0006000_0007000.las"}},
      {"offset", &offset, {"cloud_0000000_0000000.las", "cloud_0001000_0000000.las"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BPath folder = path(c.name);
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(writeLasTiles(folder / "cloud.las", 1000, points, nullptr, &classes, c.offset));
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) written.push_back(entry.path().filename());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, c.files);
    const ParsedLas first = parseLasBytes(readFileText(folder / c.files[0]));
    const ParsedLas second = parseLasBytes(readFileText(folder / c.files[1]));
    EXPECT_EQ(first.count, 2u);
    EXPECT_EQ(second.count, 2u);
    EXPECT_NEAR(second.xyz[0], 6200, 1e-9);  // points unchanged by the offset, in point order
    EXPECT_NEAR(second.xyz[3], 6000, 1e-9);
    // Classes 2 and 4 of the second tile's points with 32 added, as in the writer cases.
    EXPECT_EQ(second.classBytes, (std::vector<uint8_t>{34, 36}));
  }
  // Seven characters with the sign counted: -2000 becomes -002000.
  EXPECT_EQ(lasTileCornerText(-2000), "-002000");

  // Every point on one upper edge still lands in a tile.
  const BPath edge = path("edge");
  std::filesystem::create_directory(edge);
  // Both points lie at y 2000 and the x range ends at 3000; the point at x 3000 goes into the 2000
  // tile instead of opening a tile at 3000.
  ASSERT_TRUE(writeLasTiles(edge / "e.las", 1000, {{1000, 2000, 0}, {3000, 2000, 0}}, nullptr, nullptr, nullptr));
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(edge)) written.push_back(entry.path().filename());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"e_0001000_0002000.las", "e_0002000_0002000.las"}));

  // Zero, negative, NaN and infinite widths are refused, while an empty point list succeeds.
  for (double width : {0.0, -5.0, std::nan(""), HUGE_VAL})
    EXPECT_FALSE(writeLasTiles(path("w.las"), width, points, nullptr, nullptr, nullptr)) << width;
  EXPECT_TRUE(writeLasTiles(path("none.las"), 1000, {}, nullptr, nullptr, nullptr));
}

TEST_F(LasFiles, WriterRefusesWhatDoesNotFitAndKeepsTheEarlierFile) {
  ASSERT_TRUE(writeLasFile(path("keep.las"), {{1, 2, 3}}, nullptr, nullptr));
  const std::string before = readFileText(path("keep.las"));
  struct Case {
    const char* name;
    std::vector<Eigen::Vector3d> points;
  };
  // At scale 0.001, 5e6 is 5e9 units; even taken from an offset of 2500000 it is 2.5e9 either way,
  // past the int32 limit of 2147483647.
  const std::vector<Case> cases = {
      {"not a number", {{1, 2, 3}, {std::nan(""), 0, 0}}},
      {"infinite", {{HUGE_VAL, 0, 0}}},
      {"beyond 32 bits at 0.001", {{0, 0, 0}, {5e6, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    EXPECT_FALSE(writeLasFile(path("keep.las"), c.points, nullptr, nullptr));
    EXPECT_TRUE(log.containsPart("ERROR - Could not write")) << log.lines().join("\n").toStdString();
    // A refused write leaves the earlier file byte for byte.
    EXPECT_EQ(readFileText(path("keep.las")), before);
  }
  EXPECT_FALSE(writeLasFile(path("missing/x.las"), {{1, 2, 3}}, nullptr, nullptr));
  EXPECT_TRUE(log.containsPart("ERROR - Could not open"));
  // A null Vec3Array is refused as well.
  EXPECT_FALSE(writeLasFile(path("x.las"), static_cast<const osg::Vec3Array*>(nullptr), nullptr, nullptr, nullptr));
  // Only keep.las remains in the folder, so none of the failed writes left a file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("")), std::filesystem::directory_iterator()), 1);
}

TEST_F(LasFiles, BadInputRefusedWithOpeningAndThePath) {
  // Every file from badLasFiles must fail with the Opening line naming its path, and must leave
  // the model offset unset.
  for (const BadLasFile& bad : badLasFiles()) {
    SCOPED_TRACE(bad.name);
    log.clear();
    const BPath file = writeBytes(bad.name + ".las", bad.bytes);
    EXPECT_FALSE(readLasFile(file, true, nullptr, true));
    EXPECT_TRUE(log.contains("ERROR - Opening " + QString::fromStdString(file.string())))
        << log.lines().join("\n").toStdString();
    EXPECT_FALSE(model.offsetSet);
  }
  log.clear();
  // LazRecord.las was written by the loop above, so this step relies on that order; the refusal
  // must also say that LAZ is unsupported.
  EXPECT_FALSE(readLasFile(path("LazRecord.las"), true, nullptr, true));
  EXPECT_TRUE(log.containsPart("LAZ is not supported"));
  // A missing file gives its own Cannot open line instead.
  EXPECT_FALSE(readLasFile(path("absent.las"), true, nullptr, true));
  EXPECT_TRUE(
      log.contains("ERROR - Cannot open " + QString::fromStdString(path("absent.las").string()) + " for read."));
}

// The point format byte of the header: a number no LAS version defines is
// named as such, a defined one the reader does not take as not supported,
// and only bit 7 over a defined format (bit 6 may come with it) means
// compressed points.
TEST_F(LasFiles, PointFormatBytesAreToldAsTheyAre) {
  LasTestFileLayout good;
  good.points.assign(3, LasTestPoint{100, 200, 300, 1, 2, 3, 2});
  const std::string base = buildLasBytes(good);
  struct Case {
    int formatByte;
    std::string error;
  };
  // Bits 6 and 7 count only over a defined format: 66 (bit 6 over 2), 255 and 191 (63 under the
  // flag bits) are named by the whole byte as not formats, while 130 and 199 leave formats 2 and 7
  // under bit 7 and are taken as compressed.
  const Case cases[] = {
      {99, "point format 99 is not a LAS point format (0-10 are; 0-3 and 6-8 are supported)"},
      {11, "point format 11 is not a LAS point format (0-10 are; 0-3 and 6-8 are supported)"},
      {64 + 2, "point format 66 is not a LAS point format (0-10 are; 0-3 and 6-8 are supported)"},
      {255, "point format 255 is not a LAS point format (0-10 are; 0-3 and 6-8 are supported)"},
      {128 + 63, "point format 191 is not a LAS point format (0-10 are; 0-3 and 6-8 are supported)"},
      {4, "point format 4 is not supported (0-3 and 6-8 are)"},
      {128 + 2, "the points of point format 2 are compressed (LAZ is not supported)"},
      {128 + 64 + 7, "the points of point format 7 are compressed (LAZ is not supported)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formatByte);
    std::string bytes = base;
    bytes[104] = char(c.formatByte);
    const BPath file = writeBytes("format" + std::to_string(c.formatByte) + ".las", bytes);
    LasHeaderInfo header;
    LasPoints points;
    std::string error;
    // The same error text comes from readLasPoints directly, and after the path and a colon in
    // readLasFile's ERROR line.
    EXPECT_FALSE(readLasPoints(file, header, points, error));
    EXPECT_EQ(error, c.error);
    log.clear();
    EXPECT_FALSE(readLasFile(file, true, nullptr, true));
    EXPECT_TRUE(log.contains("ERROR - " + QString::fromStdString(file.string() + ": " + c.error)))
        << log.lines().join("\n").toStdString();
  }
}

TEST_F(LasFiles, LayerSavesGoThroughTheRegisteredWriters) {
  registerPointCloudFileWriters();
  auto cloud = makeCloud(5, CloudOptions{true, false, false, true});
  const Eigen::Vector3d offset(100, 200, 0);
  // The fifth point's expected x of 104 and y of 208 include the offset of 100, 200; colour 40 is
  // stored as 40 * 257 = 10280 and class 3 as 35.
  EXPECT_TRUE(cloud->saveLas(path("layer.las"), &offset, true));
  const ParsedLas las = parse("layer.las");
  ASSERT_EQ(las.count, 5u);
  EXPECT_NEAR(las.xyz[3 * 4], 104, 1e-9);
  EXPECT_NEAR(las.xyz[3 * 4 + 1], 208, 1e-9);
  EXPECT_EQ(las.rgb[3 * 4], 40 * 257);
  EXPECT_EQ(las.classBytes[3], 3 + 32);
  EXPECT_TRUE(cloud->saveLasTiled(1000, path("tiled.las"), &offset, true));
  EXPECT_TRUE(std::filesystem::exists(path("tiled_0000000_0000000.las")));
  // Both accessors refer to one registry object.
  EXPECT_TRUE(&layerFileWriters() == &pointCloudFileWriters());
  withdrawPointCloudFileWriters();
}

// A named pipe given as a LAS file: refused at once with the ERROR line of
// the other readers (opening it would wait for a writer for ever).
TEST_F(LasFiles, ANamedPipeIsRefusedAtOnce) {
  // Each entry names a reader and wraps it so that it takes only a path and returns whether it
  // succeeded.
  expectReadersRefuseAPipe(
      {{"readLasData",
        [](const BPath& p) {
          LasHeaderInfo header;
          LasPoints points;
          return readLasData(p, header, points);
        }},
       {"readLasFile", [](const BPath& p) { return readLasFile(p, true, nullptr, true) != nullptr; }},
       {"readLasPoints",
        [](const BPath& p) {
          LasHeaderInfo header;
          LasPoints points;
          std::string error;
          return readLasPoints(p, header, points, error);
        }}},
      path("pipe.las"));
}
