/*
 * Tests a generated aerial survey: a seeded grey ground texture and terrain relief, an 18-photo
 * layout of three strips flown alternately east and west, the round trip between pixels and
 * ground, repeatable rendering per seed, ortho and height rasters, and the written project as it
 * reads back through EXIF and opens headless. The ground tests sample the texture and terrain over
 * grids and compare extremes or standard deviations with fixed bounds. The layout tests build
 * their flights from smallFlightOptions. The project test reads the shared flight's photos, then
 * opens a copy so the shared folder gets no Logs folder.
 */
#include "batch/testing/SyntheticFlight.h"

#include "batch/Batch.h"
#include "batch/testing/ProjectRunner.h"
#include "batch/testing/SharedFlight.h"
#include "camera/ExifReader.h"
#include "camera/ExifValues.h"
#include "camera/Intrinsics.h"
#include "core/testing/TempFolderTest.h"
#include "scene/Scene.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

TEST(FlightGround, TextureAndTerrainStayInTheirRanges) {
  // Three seeds, so the range bounds must hold for more than one random field.
  for (unsigned seed : {1u, 2u, 77u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const FlightTexture texture(seed);
    const FlightTerrain terrain(10, seed);
    float darkest = 255, brightest = 0, fineLow = 1e9f, fineHigh = -1e9f;
    double lowest = 1e9, highest = -1e9;
    // About 541 rows by 488 columns of samples over a 200 m square; the unequal steps keep the x
    // and y sample offsets apart.
    for (double y = -100; y <= 100; y += 0.37)
      for (double x = -100; x <= 100; x += 0.41) {
        const float g = texture.grey(x, y);
        darkest = std::min(darkest, g);
        brightest = std::max(brightest, g);
        // Only the octaves with wavelengths from 1 to 8 m; a third of 255 means a spread of at
        // least 85 grey levels.
        const float fine = texture.octaves(x, y, 1, 8);
        fineLow = std::min(fineLow, fine);
        fineHigh = std::max(fineHigh, fine);
        const double h = terrain.reliefAt(x, y);
        lowest = std::min(lowest, h);
        highest = std::max(highest, h);
      }
    EXPECT_GE(darkest, 16.0f);  // never black
    EXPECT_LE(brightest, 250.0f);
    // A spread of 200 inside the 16 to 250 bounds leaves at most 34 levels unused, so the texture
    // fills most of its range.
    EXPECT_GE(brightest - darkest, 200.0f);
    // The 1 to 8 m octaves (6 to 50 px in the photos) span at least a third
    // of the grey range.
    EXPECT_GE(fineHigh - fineLow, 255.0f / 3);
    // The height bounds of plus or minus 10 m match the 10 passed to the terrain's constructor.
    EXPECT_GE(lowest, -10.0);
    EXPECT_LE(highest, 10.0);
    EXPECT_GE(highest - lowest, 8.0);  // hills, not a plane
  }
}

TEST(FlightGround, AmplitudeGrowsWithTheWavelength) {
  const FlightTexture texture(1);
  double previous = 0;
  // Eight single-octave bands: 0.5, 1, 2, 4, 8, 16, 32 and 64 m.
  for (double wavelength = 0.5; wavelength <= 64; wavelength *= 2) {
    SCOPED_TRACE("wavelength " + std::to_string(wavelength));
    double sum = 0, sumSquares = 0;
    int n = 0;
    // A 600 m square holds more than nine periods of even the 64 m band.
    for (double y = 0; y < 600; y += 0.93)
      for (double x = 0; x < 600; x += 0.87) {
        const double v = texture.octaves(x, y, wavelength, wavelength);
        sum += v;
        sumSquares += v * v;
        ++n;
      }
    // Population standard deviation from the running sums, sqrt(mean of v squared minus the
    // squared mean).
    const double deviation = std::sqrt(sumSquares / n - (sum / n) * (sum / n));
    // Starting from 0, each band must beat the one before, so the amplitude rises strictly from
    // 0.5 m to 64 m.
    EXPECT_GT(deviation, previous);
    previous = deviation;
  }
}

TEST(FlightLayout, StripsOverlapsTimesAndGeometry) {
  const SyntheticFlight flight(smallFlightOptions());
  // Three strips of six photos (indices 0 to 5, 6 to 11, 12 to 17), as the centre comparisons
  // below assume.
  ASSERT_EQ(flight.photoCount(), 18u);
  EXPECT_EQ(flight.photo(0).fileName, "IMG_0001.JPG");
  EXPECT_EQ(flight.photo(17).fileName, "IMG_0018.JPG");
  // One second between consecutive photos, the turns between strips included.
  for (size_t i = 0; i + 1 < flight.photoCount(); ++i)
    EXPECT_EQ(flight.photo(i + 1).time - flight.photo(i).time, boost::posix_time::seconds(1));
  // Strips flown both ways: east, west, east.
  EXPECT_GT(flight.photo(5).centre.x(), flight.photo(0).centre.x());
  EXPECT_LT(flight.photo(11).centre.x(), flight.photo(6).centre.x());
  EXPECT_GT(flight.photo(17).centre.x(), flight.photo(12).centre.x());
  for (const FlightPhoto& photo : flight.photos()) {
    EXPECT_NEAR(photo.centre.z() - flight.blockOrigin().z(), 100, 1e-9);
    // Within 5 times 0.5 m, the accuracy the project test expects on each camera's navigation
    // data.
    EXPECT_LT((photo.gpsFrame - photo.centre).norm(), 0.5 * 5);
    // Nadir within the attitude jitter: the optical axis points down.
    const Eigen::Vector3d axis = photo.rotation.row(2).transpose();
    // The axis must lie within 4 degrees of straight down: -z above cos 4 degrees, about 0.9976.
    EXPECT_GT(-axis.z(), std::cos(4 * 3.14159265358979 / 180));
  }
  // 80 % forward overlap along a strip, 60 % side overlap between strips
  // (less where the two photos are not abreast), a fifth between the outer strips.
  EXPECT_NEAR(flight.footprintOverlap(0, 1), 0.8, 0.08);
  EXPECT_NEAR(flight.footprintOverlap(0, 11), 0.6, 0.08);  // abreast: 11 is the west-flown strip's last
  // Photo 12 starts the third strip, two strips from photo 0 and abreast of it.
  EXPECT_NEAR(flight.footprintOverlap(0, 12), 0.2, 0.08);
  // Photo 17 ends the third strip: two strips across and a strip's length along, so almost no
  // overlap.
  EXPECT_LT(flight.footprintOverlap(0, 17), 0.05);
  // A photo's footprint overlaps itself exactly.
  EXPECT_EQ(flight.footprintOverlap(4, 4), 1.0);

  // A pixel's ground point projects back onto it, with and without distortion.
  for (double k1 : {0.0, -0.05}) {
    SyntheticFlightOptions options = smallFlightOptions();
    options.k1 = k1;
    const SyntheticFlight lens(options);
    // The top-left corner, the centre and the bottom-right corner of the 640 by 480 image.
    for (const Eigen::Vector2d& pixel : {Eigen::Vector2d(0, 0), Eigen::Vector2d(320, 240), Eigen::Vector2d(639, 479)}) {
      const Eigen::Vector3d ground = lens.groundPoint(3, pixel);
      // The ground point lies on the relief, not on a flat plane.
      EXPECT_NEAR(ground.z(), lens.terrainHeight(ground.x(), ground.y()), 1e-5);
      const std::optional<Eigen::Vector2d> back = lens.project(3, ground);
      ASSERT_TRUE(back);
      EXPECT_LT((*back - pixel).norm(), 1e-3) << "k1 " << k1;
    }
  }
}

TEST(FlightLayout, SameSeedSamePhotosOtherSeedOtherPhotos) {
  SyntheticFlightOptions options = smallFlightOptions();
  // A small render; the focal length is set to the width, just as 640 px matches the 640 px width
  // in the project test.
  options.widthPx = 64;
  options.heightPx = 48;
  options.focalPx = 64;
  const std::vector<uint8_t> first = SyntheticFlight(options).renderPhoto(2);
  EXPECT_EQ(SyntheticFlight(options).renderPhoto(2), first);
  options.seed = 2;
  EXPECT_NE(SyntheticFlight(options).renderPhoto(2), first);
  // The same floor of 16 that the texture test gives the grey values.
  EXPECT_EQ(*std::min_element(first.begin(), first.end()) >= 16, true);  // never black
}

TEST(FlightLayout, OrthoAveragesTheTextureOverEachCell) {
  const SyntheticFlight flight(smallFlightOptions());
  const double x0 = flight.blockOrigin().x(), y0 = flight.blockOrigin().y();
  // Three columns by two rows of 2 m cells from the block origin.
  const GroundRaster ortho = flight.trueOrtho(x0, y0, 2.0, 3, 2);
  ASSERT_EQ(ortho.values.size(), 6u);
  // Cell (0, 1) is the south-west one: x0 .. x0 + 2, y0 .. y0 + 2.
  double sum = 0;
  // A 4 by 4 grid of sample centres at offsets 0.25, 0.75, 1.25 and 1.75 m inside the cell, from
  // (i + 0.5) / 2.
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) sum += flight.groundGrey(x0 + (i + 0.5) / 2, y0 + (j + 0.5) / 2);
  EXPECT_NEAR(ortho.at(0, 1), sum / 16, 1e-3);
  const GroundRaster heights = flight.trueHeights(x0, y0, 2.0, 3, 2);
  // Column 2 spans x0 + 4 to x0 + 6 and row 0 is the northern row, y0 + 2 to y0 + 4, so the height
  // is the terrain at the cell's centre, not an average.
  EXPECT_NEAR(heights.at(2, 0), flight.terrainHeight(x0 + 5, y0 + 3), 1e-4);
}

// Opens a copy: the shared project stays pristine (an opening starts a log
// file in it) for the tests after this one.
class FlightProject : public TempFolderTest {};

// The written project: photos with EXIF read back equal, and the project the
// camera editing window would have made of them.
TEST_F(FlightProject, ExifReadsBackAndTheProjectOpens) {
  // An empty project path means the shared flight could not be written; the error says why.
  ASSERT_FALSE(sharedFlightProject().empty()) << sharedFlightError();
  const SyntheticFlight& flight = sharedFlight();
  const BPath images = sharedFlightProject() / "images";
  for (const FlightPhoto& photo : flight.photos()) {
    SCOPED_TRACE(photo.fileName);
    Eigen::Vector3d lonLatAlt;
    boost::posix_time::ptime gpsTime, cameraTime;
    ASSERT_TRUE(readExifData(images / photo.fileName, lonLatAlt, gpsTime, cameraTime));
    EXPECT_NEAR(lonLatAlt.x(), photo.gpsGeodetic.x(), 1e-8);
    EXPECT_NEAR(lonLatAlt.y(), photo.gpsGeodetic.y(), 1e-8);
    EXPECT_NEAR(lonLatAlt.z(), photo.gpsGeodetic.z(), 1e-3);
    EXPECT_EQ(gpsTime, photo.time);
    EXPECT_EQ(cameraTime, photo.time);
    const ExifReader exif(images / photo.fileName);
    std::string model;
    // Tag 0x0110 in IFD0 is the EXIF Model tag.
    ASSERT_TRUE(exif.getTextTag(ExifReader::Ifd0, 0x0110, model));
    EXPECT_EQ(model, "Pelimbra Synthetic");
    double focal35 = 0;
    ASSERT_TRUE(exif.getFocalLength35mm(focal35));
    // Matches a 640 px focal length over a 640 px width, scaled to a 36 mm wide frame.
    EXPECT_EQ(focal35, 36);
  }

  const BPath copy = path("flight");
  ASSERT_TRUE(copyProjectFolder(sharedFlightProject(), copy));
  HeadlessProject project(2);
  std::string error;
  ASSERT_TRUE(project.open(copy, error)) << error;
  const Scene& scene = *project.batch().scene;
  ASSERT_EQ(scene.cameras().size(), 18u);
  ASSERT_TRUE(scene.frame());
  EXPECT_EQ(scene.frame()->getName(), flight.frame()->getName());
  EXPECT_EQ(scene.offset(), flight.sceneOffset());
  // All 18 photos share one lens, so a single intrinsics group.
  ASSERT_EQ(scene.intrinsicsGroups().size(), 1u);
  const Intrinsics lens = scene.getCameraIntrinsics(0, false);
  EXPECT_DOUBLE_EQ(lens.focalX, 640);
  EXPECT_DOUBLE_EQ(lens.principalX, 320);
  EXPECT_EQ(lens.width, 640);
  for (size_t i = 0; i < scene.cameras().size(); ++i) {
    const SceneCamera& camera = scene.cameras()[i];
    EXPECT_EQ(camera.imagePath, BPath(flight.photo(i).fileName));
    ASSERT_TRUE(camera.hasInitLocationEstimate);
    // The initial location is the photo's GPS position in the scene frame.
    EXPECT_LT((camera.initLocationEstimate - flight.photo(i).gpsFrame).norm(), 1e-3);
    ASSERT_TRUE(camera.navigation.hasAccuracy);
    EXPECT_EQ(camera.navigation.accuracy, Eigen::Vector3d::Constant(0.5));
    EXPECT_FALSE(camera.estimated);
  }
  EXPECT_FALSE(project.logFile().empty());
  // The copy got the log, and the shared project still has no Logs folder.
  EXPECT_FALSE(std::filesystem::exists(sharedFlightProject() / "Logs"));
}

}  // namespace
