#include "products/OrthoRendering.h"

#include "camera/CameraIntrinsics.h"
#include "camera/ImageFile.h"
#include "camera/WorldFile.h"
#include "camera/tests/GeotiffReadBack.h"
#include "core/LogPath.h"
#include "core/testing/FakeTaskProgress.h"
#include "core/testing/FullDisk.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "georef/UtmFrame.h"
#include "scene/Scene.h"
#include "scene/testing/NadirCamera.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

namespace {

constexpr int kRenderWidth = 200, kRenderHeight = 160;
constexpr double kRenderFocalPx = 100;

SceneCamera nadirPhotoCamera(const char* photo, const Eigen::Vector3d& centre, bool estimated = true, int imageType = 0) {
  SceneCamera camera = nadirSceneCamera(centre, photo, kRenderWidth, kRenderHeight);
  camera.estimated = estimated;
  camera.imageType = imageType;
  return camera;
}

// The one intrinsics group of the photos: kRenderWidth x kRenderHeight, f = kRenderFocalPx.
void addRenderGroup(Scene& scene) {
  Intrinsics intrinsics(kRenderWidth, kRenderHeight);
  intrinsics.focalX = intrinsics.focalY = kRenderFocalPx;
  scene.intrinsicsGroups().push_back(CameraIntrinsics("group", intrinsics, intrinsics));
}

// A flat 20 m x 20 m square at z = 0 seen by photos 30 m above it (0.3 m
// per pixel); the photo "far.jpg" looks at ground far away from it.
class OrthoRendering : public TempFolderTest {
 protected:
  void SetUp() override {
    addRenderGroup(scene);
    scene.cameras() = {nadirPhotoCamera("a b.jpg", {10, 10, 30}), nadirPhotoCamera("far.jpg", {1000, 1000, 30}),
                       nadirPhotoCamera("loose.jpg", {10, 10, 30}, false), nadirPhotoCamera("nir.jpg", {10, 10, 30}, true, 1),
                       nadirPhotoCamera("c.jpg", {10, 10, 30})};
    std::filesystem::create_directories(path("undistorted"));
    // West half black: a surface on black pixels is stored as (0, 1, 0).
    cv::Mat photo(kRenderHeight, kRenderWidth, CV_8UC3, cv::Scalar(50, 100, 150));
    photo.colRange(0, kRenderWidth / 2).setTo(cv::Scalar(0, 0, 0));
    for (const char* name : {"a_b.png", "far.png", "loose.png", "nir.png", "c.png"})
      ASSERT_TRUE(writeImageFile(path("undistorted") / name, photo));
  }

  OrthoRenderingResult render(TaskProgress* progress = nullptr, const std::vector<unsigned>* triangles = nullptr,
                              const std::string& wkt = {}) {
    const std::vector<unsigned>& used = triangles ? *triangles : this->triangles;
    return renderOrthos(scene, vertices.data(), vertices.size() / 3, used.data(), used.size(), path("undistorted"),
                        path("orthos"), 0.5, 0, progress, Eigen::Vector3d(5000, 6000, 0), wkt);
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path("orthos") / name); }

  Scene scene;
  std::vector<float> vertices = {0, 0, 0, 20, 0, 0, 20, 20, 0, 0, 20, 0};
  std::vector<unsigned> triangles = {0, 1, 2, 0, 2, 3};
};

}  // namespace

TEST_F(OrthoRendering, RendersEveryPosedPhotoOnceThenSkipsTheStep) {
  {
    LogCapture log;
    FakeTaskProgress progress;
    render(&progress);
    // Set to 0, 1, 2, 3 by a_b, loose, nir and c: the passed-over photos
    // advance it, "far" (which sees nothing) does not.
    EXPECT_EQ(progress.count(), 3);
    // Sampled without the mask, which the step goes on from: one WARN.
    EXPECT_EQ(log.lines().filter("Loading image mask: ").size(), 1);
    EXPECT_TRUE(log.containsPart("WARN - Loading image mask: "));
    EXPECT_TRUE(log.containsPart(". Using no mask"));
    EXPECT_FALSE(log.containsPart("ERROR"));
    EXPECT_TRUE(log.contains("WARN - Image has zero size. Skipping"));
    EXPECT_FALSE(log.containsPart("loose"));  // passed over without a line
    EXPECT_FALSE(log.containsPart("nir"));
  }
  for (const char* bit : {"a_b", "c"}) {
    SCOPED_TRACE(bit);
    const std::string name = bit;
    ASSERT_TRUE(exists(name + ".tif"));
    EXPECT_EQ(readFileText(path("orthos") / (name + ".size")), "40 40\n");
    WorldFile world;
    ASSERT_TRUE(world.read(path("orthos") / (name + ".tfw")));
    EXPECT_DOUBLE_EQ(world.pixelSizeY, 0.5);
    EXPECT_DOUBLE_EQ(world.firstPixelX, 5000.25);
    EXPECT_DOUBLE_EQ(world.firstPixelY, 6000.25);
    EXPECT_TRUE(exists("thumbnails/" + name + ".tif"));
    EXPECT_TRUE(exists("mask/" + name + ".tif"));
  }
  EXPECT_FALSE(exists("far.tif"));
  EXPECT_FALSE(exists("far.tfw"));
  EXPECT_TRUE(exists("RGB_done.txt"));

  const cv::Mat bit = readImageFile(path("orthos") / "a_b.tif", 1);
  ASSERT_EQ(bit.cols, 40);
  EXPECT_EQ(bit.at<cv::Vec3b>(20, 30), cv::Vec3b(50, 100, 150));  // east: coloured
  EXPECT_EQ(bit.at<cv::Vec3b>(20, 5), cv::Vec3b(0, 1, 0));        // west: black photo

  LogCapture second;
  render();
  EXPECT_TRUE(second.contains("INFO - RGB orthos already done. Skipping step"));
  EXPECT_EQ(second.lines().size(), 1);
}

// GDAL reads a bit where its world file places it (south-up) and in the
// coordinate system given, which it takes from the bit's ".aux.xml".
TEST_F(OrthoRendering, GdalReadsTheBitsPlaceAndCoordinateSystem) {
  const std::string utm = UtmFrame(33, true).getWkt();
  ASSERT_FALSE(utm.empty());
  render(nullptr, nullptr, utm);
  const GeotiffReadBack bit = GeotiffReadBack::read((path("orthos") / "a_b.tif").string());
  ASSERT_TRUE(bit.ok);
  EXPECT_TRUE(bit.hasSpatialReference(utm)) << bit.spatialReferenceWkt;
  EXPECT_EQ(bit.geoTransform, (std::array<double, 6>{5000, 0.5, 0, 6000, 0, 0.5}));
  EXPECT_TRUE(exists("a_b.tif.aux.xml"));
  EXPECT_TRUE(exists("a_b.prj"));
}

TEST_F(OrthoRendering, ResumesAfterACancel) {
  FakeTaskProgress progress;
  progress.cancelAt = 1;  // cancelled once the first photo is handled
  render(&progress);
  EXPECT_EQ(progress.maximum(), 5);
  EXPECT_TRUE(exists("a_b.tif"));
  EXPECT_FALSE(exists("c.tif"));
  EXPECT_FALSE(exists("RGB_done.txt"));

  LogCapture log;
  render();
  EXPECT_TRUE(log.containsPart("INFO - Already done. Skipping "));
  EXPECT_TRUE(log.containsPart("a_b.tif"));
  EXPECT_TRUE(exists("c.tif"));
  EXPECT_TRUE(exists("RGB_done.txt"));
}

TEST_F(OrthoRendering, FailedBitHoldsTheMarkerBackUntilItIsWritten) {
  std::filesystem::create_directories(path("orthos") / "a_b.tif" / "inside");
  {
    LogCapture log;
    render();
    EXPECT_TRUE(log.containsPart("ERROR - Writing ortho bit: "));
  }
  EXPECT_FALSE(exists("a_b.tfw"));
  EXPECT_FALSE(exists("a_b.size"));
  EXPECT_TRUE(exists("c.tif"));
  EXPECT_FALSE(exists("RGB_done.txt"));

  std::filesystem::remove_all(path("orthos") / "a_b.tif");
  LogCapture log;
  render();
  EXPECT_TRUE(log.containsPart("Rendering ortho: "));
  EXPECT_EQ(log.lines().filter("Rendering ortho: ").size(), 2);  // a_b and far (which sees nothing)
  EXPECT_TRUE(exists("a_b.tfw"));
  EXPECT_TRUE(exists("RGB_done.txt"));
}

// A bit that can not be written for lack of space names the file and the
// system's reason on its line; with space the step renders it.
TEST_F(OrthoRendering, AFullDiskNamesTheFileAndTheReason) {
  {
    LogCapture log;
    OrthoRenderingResult result;
    {
      FullDisk full;  // no room for a byte
      ASSERT_TRUE(full.active());
      result = render();
    }
    EXPECT_FALSE(result.complete);
    const BPath bit = path("orthos") / "a_b.tif";
    EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Writing ortho bit: " + quotedPathForLog(bit) +
                                                    ": Can't write " + quotedPathForLog(bit) + ": " +
                                                    std::strerror(EFBIG))))
        << log.lines().join("\n").toStdString();
  }
  EXPECT_FALSE(exists("RGB_done.txt"));
  EXPECT_TRUE(render().complete);
  EXPECT_TRUE(exists("a_b.tif"));
}

TEST_F(OrthoRendering, MaskOfAnotherSizeIsReportedOncePerPhoto) {
  ASSERT_TRUE(writeImageFile(path("undistorted") / "mask0.png", cv::Mat(10, 10, CV_8UC1, cv::Scalar(0))));
  LogCapture log;
  render();
  EXPECT_EQ(log.lines().filter("WARN - mask image is not the same size as the image. Ignoring mask").size(), 2);
  const cv::Mat bit = readImageFile(path("orthos") / "c.tif", 1);
  ASSERT_FALSE(bit.empty());
  EXPECT_EQ(bit.at<cv::Vec3b>(20, 30), cv::Vec3b(50, 100, 150));  // sampled without the mask
}

TEST_F(OrthoRendering, MissingGeometryEndsWithoutAMarker) {
  struct Case {
    const char* name;
    bool noTriangles;
    const char* line;
  };
  const Case cases[] = {{"no triangles", true, "ERROR - No triangles found. Can not render orthos"},
                        {"no vertices", false, "INFO - Scene has no geometry. Skipping ortho rendering"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned> none;
    if (!c.noTriangles) vertices.clear();
    LogCapture log;
    render(nullptr, c.noTriangles ? &none : nullptr);
    EXPECT_TRUE(log.contains(c.line));
    EXPECT_FALSE(exists("RGB_done.txt"));
    EXPECT_FALSE(exists("a_b.tif"));
  }
}

// The result counts the photos of the type and those left without a bit: a
// photo that cannot be read holds the marker back until its bit is made; a
// photo that sees nothing ("far") needs none. With a coordinate system every
// bit gets its ".prj".
TEST_F(OrthoRendering, PhotosWithoutTheirBitAreCountedAndHoldTheMarkerBack) {
  const BPath photo = path("undistorted") / "c.png";
  const std::string bytes = readFileText(photo);
  std::filesystem::remove(photo);
  {
    LogCapture log;
    const OrthoRenderingResult result = render(nullptr, nullptr, "PROJCS[\"x\"]");
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.photos, 3u);  // a_b, far and c: estimated RGB photos
    EXPECT_EQ(result.missing, 1u);
    // Named at INFO: the caller makes it again, saying so at WARN, or fails.
    EXPECT_TRUE(log.contains(
        QString::fromStdString("INFO - The undistorted photo " + quotedPathForLog(photo) + " is gone")));
    EXPECT_EQ(result.unreadablePhotos, std::vector<BPath>{photo});
  }
  EXPECT_FALSE(exists("RGB_done.txt"));
  EXPECT_EQ(readFileText(path("orthos") / "a_b.prj"), "PROJCS[\"x\"]");

  write("undistorted/c.png", bytes);
  OrthoRenderingResult result = render();
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.missing, 0u);
  EXPECT_TRUE(exists("c.tif"));
  EXPECT_FALSE(exists("c.prj"));  // rendered without a coordinate system
  result = render();  // the marker: nothing to do
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.photos, 3u);

  // Without triangles nothing is rendered: every photo without a bit is missing.
  std::filesystem::remove_all(path("orthos"));
  const std::vector<unsigned> none;
  LogCapture log;
  result = render(nullptr, &none);
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(result.missing, 3u);
}

// A photo whose footprint could not be searched is no photo that sees
// nothing: a pose that is not a number leaves its bit missing, a pixel size
// whose search grid no int counts renders nothing, and a rendering whose
// photos all see nothing makes no bit and writes no marker.
TEST_F(OrthoRendering, ARenderingThatMakesNoBitEndsWithoutAMarker) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> change;
    double resolution;
    size_t missing;
    const char* line;
  };
  const Case cases[] = {
      {"a pose that is not a number",
       [](Scene& s) { s.cameras()[4].translation.x() = std::numeric_limits<double>::quiet_NaN(); }, 0.5, 1,
       "WARN - The pose or focal length of \"c.jpg\" is not a number: no ortho bit. Skipping"},
      {"pixel size 1e-300", [](Scene&) {}, 1e-300, 3,
       "ERROR - The ortho pixel size 1e-300 gives a grid of 2e+301 x 2e+301 pixels over the mesh: no ortho bit can "
       "be rendered; choose a larger one"},
      {"every photo beside the mesh",
       [](Scene& s) {
         for (const char* name : {"a b.jpg", "c.jpg"})
           for (SceneCamera& camera : s.cameras())
             if (camera.imagePath == name) camera = nadirPhotoCamera(name, {1000, 1000, 30});
       },
       0.5, 0,
       "ERROR - No ortho bit was rendered: none of the 3 RGB photos sees the mesh; make the mesh again from the dense "
       "point cloud or check the ortho pixel size"},
  };
  const std::vector<SceneCamera> cameras = scene.cameras();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path("orthos"));
    scene.cameras() = cameras;
    c.change(scene);
    LogCapture log;
    const OrthoRenderingResult result =
        renderOrthos(scene, vertices.data(), vertices.size() / 3, triangles.data(), triangles.size(),
                     path("undistorted"), path("orthos"), c.resolution, 0, nullptr, Eigen::Vector3d::Zero());
    EXPECT_TRUE(log.contains(c.line)) << log.lines().join("\n").toStdString();
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.photos, 3u);
    EXPECT_EQ(result.missing, c.missing);
    EXPECT_FALSE(exists("RGB_done.txt"));
  }
}

namespace {

// One photo straight above a mesh of 1 m squares, two triangles each, at
// 0.1 m ortho pixels: the squares' horizontal edges fall on every tenth
// row of the bit, its vertical ones on every tenth column.
class OrthoBitCoverage : public TempFolderTest {
 protected:
  void SetUp() override {
    addRenderGroup(scene);
    std::filesystem::create_directories(path("undistorted"));
    ASSERT_TRUE(writeImageFile(path("undistorted") / "photo.png",
                               cv::Mat(kRenderHeight, kRenderWidth, CV_8UC3, cv::Scalar(60, 120, 180))));
    ASSERT_TRUE(writeImageFile(path("undistorted") / "mask0.png",
                               cv::Mat(kRenderHeight, kRenderWidth, CV_8UC1, cv::Scalar(255))));
  }
  Scene scene;
};

}  // namespace

TEST_F(OrthoBitCoverage, TrianglesSharingAnEdgeLeaveNoPixelBetweenThem) {
  // The mesh's corners on pixel edges (with their float rounding), on pixel
  // centres, between them, and far from the scene's origin; the diagonals
  // both ways. Every pixel whose centre lies inside the mesh is coloured,
  // and its mask marks it valid.
  struct Case {
    const char* what;
    double x0, y0;
    bool otherDiagonal;
  };
  const Case cases[] = {
      {"corners on pixel edges", 0, 0, false},
      {"corners on pixel centres", 0.05, 0.05, true},
      {"corners a third into pixels", 1.0 / 30, 2.0 / 30, false},
      {"far from the origin", -137.3, 258.7, false},
      {"far, other diagonal", 412.9, -93.1, true},
  };
  constexpr int kSquares = 12;
  constexpr double kPixelM = 0.1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> vertices;
    std::vector<unsigned> triangles;
    for (int j = 0; j <= kSquares; ++j)
      for (int i = 0; i <= kSquares; ++i) vertices.insert(vertices.end(), {float(c.x0 + i), float(c.y0 + j), 0.0f});
    const unsigned row = kSquares + 1;
    for (unsigned j = 0; j < kSquares; ++j)
      for (unsigned i = 0; i < kSquares; ++i) {
        const unsigned a = j * row + i;
        if (c.otherDiagonal)
          triangles.insert(triangles.end(), {a, a + 1, a + row, a + 1, a + row + 1, a + row});
        else
          triangles.insert(triangles.end(), {a, a + 1, a + row + 1, a, a + row + 1, a + row});
      }
    scene.cameras() = {nadirPhotoCamera("photo.jpg", {c.x0 + kSquares / 2.0, c.y0 + kSquares / 2.0, 30})};
    const BPath folder = path(std::string("orthos ") + c.what);
    const OrthoRenderingResult result =
        renderOrthos(scene, vertices.data(), vertices.size() / 3, triangles.data(), triangles.size(),
                     path("undistorted"), folder, kPixelM, 0, nullptr, Eigen::Vector3d(5000, 6000, 0));
    ASSERT_TRUE(result.complete);
    const cv::Mat bit = readImageFile(folder / "photo.tif", 1);
    const cv::Mat mask = readImageFile(folder / "mask" / "photo.tif", 0);
    ASSERT_FALSE(bit.empty());
    ASSERT_EQ(mask.size(), bit.size());
    WorldFile world;
    ASSERT_TRUE(world.read(folder / "photo.tfw"));
    int inside = 0, black = 0, invalid = 0;
    for (int r = 0; r < bit.rows; ++r)
      for (int k = 0; k < bit.cols; ++k) {
        // Pixel centres in the scene's coordinates; row 0 is the south row.
        const double x = world.firstPixelX - 5000 + k * kPixelM, y = world.firstPixelY - 6000 + r * kPixelM;
        if (!(x > c.x0 && x < c.x0 + kSquares && y > c.y0 && y < c.y0 + kSquares)) continue;
        ++inside;
        if (bit.at<cv::Vec3b>(r, k) == cv::Vec3b(0, 0, 0)) ++black;
        if (mask.at<uchar>(r, k) == 0) ++invalid;
      }
    EXPECT_GE(inside, 119 * 119);
    EXPECT_EQ(black, 0);
    EXPECT_EQ(invalid, 0);
  }
}
