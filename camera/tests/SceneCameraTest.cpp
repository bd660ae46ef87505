/*
 * Tests SceneCamera's pose maths, its position-data helpers, the underscored photo name and its
 * versioned binary record. Pose tests set the rotation before setCentre, because the centre is
 * stored through the translation with R * centre + t = 0, and setRotation keeps t. Record tests
 * use RecordFiles to get a write's exact bytes and read them back, with bytesLeft showing whether
 * the read consumed the whole record. someCamera sets every stored field, and expectEqualCameras
 * compares them field by field.
 */
#include "camera/SceneCamera.h"

#include "camera/Intrinsics.h"

#include "RecordFiles.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

namespace {

using boost::posix_time::ptime;

// Two composed rotations, so no coordinate axis stays fixed; the angle gives each test a different
// rotation.
Eigen::Matrix3d someRotation(double angle) {
  return (Eigen::AngleAxisd(angle, Eigen::Vector3d(1, 2, 3).normalized()) *
          Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitX()))
      .toRotationMatrix();
}

SceneCamera someCamera() {
  SceneCamera camera;
  camera.rotation = someRotation(0.7);
  camera.translation = Eigen::Vector3d(10, -20, 30.5);
  camera.intrinsicsGroup = 2;
  camera.imageType = 1;
  // Spaces and a two-byte UTF-8 letter make the stored byte length differ from the character
  // count, and give the underscore helper something to replace.
  camera.imagePath = BPath(u8"/data/Flug 3/IMG 0001 é.JPG");
  camera.label = "Strip 1";
  camera.imageWidth = 6000;
  camera.imageHeight = 4000;
  camera.initLocationEstimate = Eigen::Vector3d(1e6, 5e6, 120.25);
  camera.hasInitLocationEstimate = true;
  camera.refinedLocation = Eigen::Vector3d(1e6 + 1, 5e6 - 1, 119.75);
  camera.hasRefinedLocation = true;
  // Includes microseconds, so a record that kept only whole seconds would fail the round trip.
  camera.cameraTime = ptime(boost::gregorian::date(2024, 3, 5),
                            boost::posix_time::time_duration(10, 11, 12) + boost::posix_time::microseconds(123456));
  camera.hasCameraTime = true;
  camera.navigation.speed = 17.5;
  camera.navigation.hasSpeed = true;
  camera.navigation.orientationReading = Eigen::Vector3d(1, 2, 270);
  camera.navigation.hasOrientationReading = true;
  camera.estimated = true;
  return camera;
}

// Of the navigation fields, only the ones someCamera sets and the GPS flag are compared.
void expectEqualCameras(const SceneCamera& a, const SceneCamera& b) {
  EXPECT_EQ(a.rotation, b.rotation);
  EXPECT_EQ(a.translation, b.translation);
  EXPECT_EQ(a.intrinsicsGroup, b.intrinsicsGroup);
  EXPECT_EQ(a.imageType, b.imageType);
  EXPECT_EQ(a.imagePath, b.imagePath);
  EXPECT_EQ(a.label, b.label);
  EXPECT_EQ(a.imageWidth, b.imageWidth);
  EXPECT_EQ(a.imageHeight, b.imageHeight);
  EXPECT_EQ(a.hasInitLocationEstimate, b.hasInitLocationEstimate);
  EXPECT_EQ(a.initLocationEstimate, b.initLocationEstimate);
  EXPECT_EQ(a.hasRefinedLocation, b.hasRefinedLocation);
  EXPECT_EQ(a.refinedLocation, b.refinedLocation);
  EXPECT_EQ(a.hasCameraTime, b.hasCameraTime);
  EXPECT_EQ(a.cameraTime, b.cameraTime);
  EXPECT_EQ(a.estimated, b.estimated);
  EXPECT_EQ(a.selected, b.selected);
  EXPECT_EQ(a.navigation.hasSpeed, b.navigation.hasSpeed);
  EXPECT_EQ(a.navigation.speed, b.navigation.speed);
  EXPECT_EQ(a.navigation.hasOrientationReading, b.navigation.hasOrientationReading);
  EXPECT_EQ(a.navigation.orientationReading, b.navigation.orientationReading);
  EXPECT_EQ(a.navigation.hasGpsReading, b.navigation.hasGpsReading);
}

TEST(SceneCamera, CentreRotationAndMatrices) {
  SceneCamera camera;
  camera.rotation = someRotation(1.1);
  // setCentre uses the rotation already set, so it has to come after it.
  camera.setCentre({5, 6, 7});
  EXPECT_LT((camera.getCentre() - Eigen::Vector3d(5, 6, 7)).norm(), 1e-12);
  // A camera maps its own centre to the camera-space origin.
  EXPECT_LT((camera.rotation * Eigen::Vector3d(5, 6, 7) + camera.translation).norm(), 1e-12);

  // setRotation takes Eigen's storage order: column by column.
  const double values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Eigen::Vector3d translation = camera.translation;
  camera.setRotation(values);
  // The array fills column by column: values[1] lands in row 1, column 0, and values[3] in row 0,
  // column 1.
  EXPECT_EQ(camera.rotation(1, 0), 2.0);
  EXPECT_EQ(camera.rotation(0, 1), 4.0);
  EXPECT_EQ(camera.translation, translation);

  camera.rotation = someRotation(0.3);
  camera.translation = Eigen::Vector3d(1, -2, 3);
  const Eigen::Matrix4d worldToCamera = camera.getWorldToCameraMatrix();
  const Eigen::Vector3d x(3, 4, 5);
  EXPECT_LT(((worldToCamera * x.homogeneous()).head<3>() - (camera.rotation * x + camera.translation)).norm(), 1e-12);
  // The camera-to-world matrix is the inverse, and its translation column is the centre.
  EXPECT_LT((camera.getCameraToWorldMatrix() * worldToCamera - Eigen::Matrix4d::Identity()).norm(), 1e-12);
  EXPECT_LT((camera.getCameraToWorldMatrix().block<3, 1>(0, 3) - camera.getCentre()).norm(), 1e-12);
  const Eigen::Matrix4d view = camera.getGlViewMatrix();
  // The GL view matrix negates both R and t, so every camera-space coordinate comes out flipped.
  EXPECT_EQ(Eigen::Matrix3d(view.topLeftCorner(3, 3)), Eigen::Matrix3d(-camera.rotation));
  EXPECT_EQ(Eigen::Vector3d(view.col(3).head(3)), Eigen::Vector3d(-camera.translation));
  EXPECT_EQ(view.row(3), Eigen::RowVector4d(0, 0, 0, 1));
}

TEST(SceneCamera, ProjectionMatrixIsKTimesRt) {
  SceneCamera camera;
  camera.rotation = someRotation(0.3);
  camera.setCentre({2, -1, -40});
  Eigen::Matrix3d k;
  k << 1000, 0.5, 480, 0, 990, 370, 0, 0, 1;
  // K times [R | t], as a 3x4 matrix.
  const ProjectionMatrix3x4 p = camera.getProjectionMatrix(k);
  const Eigen::Vector3d point(3, 4, 5);
  const Eigen::Vector3d q = p * point.homogeneous();
  const Eigen::Vector3d inCamera = camera.rotation * point + camera.translation;
  // Because K's last row is (0, 0, 1), the third row gives the camera-space depth.
  EXPECT_NEAR(q.z(), inCamera.z(), 1e-12);
  Intrinsics in;
  in.setFromK(k);
  // The pixel from Intrinsics::project, with its second argument false, must equal q divided by
  // its depth.
  const Eigen::Vector2d pixel = in.project(inCamera, false);
  EXPECT_NEAR(q.x() / q.z(), pixel.x(), 1e-9);
  EXPECT_NEAR(q.y() / q.z(), pixel.y(), 1e-9);
  // The identity K gives [R | t] itself.
  const ProjectionMatrix3x4 rt = camera.getProjectionMatrix(Eigen::Matrix3d::Identity());
  EXPECT_EQ(Eigen::Matrix3d(rt.leftCols<3>()), camera.rotation);
  EXPECT_EQ(Eigen::Vector3d(rt.col(3)), camera.translation);
}

TEST(SceneCamera, RayDirectionFlipsTheUpwardImageY) {
  SceneCamera camera;
  EXPECT_EQ(camera.getRayDirection({0, 0}), Eigen::Vector3d(0, 0, 1));
  // Image y grows upward here, so (0, 1) gives camera y of -1.
  EXPECT_EQ(camera.getRayDirection({0, 1}), Eigen::Vector3d(0, -1, 1));
  camera.rotation = someRotation(0.9);
  // The direction is in world space: applying the rotation gives back the camera-space (x, -y, 1).
  EXPECT_LT((camera.rotation * camera.getRayDirection({0.2, 0.3}) - Eigen::Vector3d(0.2, -0.3, 1)).norm(), 1e-12);
}

TEST(SceneCamera, RelativeAndComposedPoses) {
  SceneCamera a, b;
  a.rotation = someRotation(0.2);
  a.setCentre({1, 2, 3});
  b.rotation = someRotation(-0.5);
  b.setCentre({-4, 0, 9});

  // A pose relative to itself is the identity rotation with zero translation.
  const SceneCamera self = relativeCameraPose(a, a);
  EXPECT_LT((self.rotation - Eigen::Matrix3d::Identity()).norm(), 1e-12);
  EXPECT_LT(self.translation.norm(), 1e-12);
  const SceneCamera back = composeCameraPoses(self, a);
  EXPECT_LT((back.rotation - a.rotation).norm(), 1e-12);
  EXPECT_LT((back.getCentre() - a.getCentre()).norm(), 1e-12);

  const SceneCamera relative = relativeCameraPose(a, b);
  // The relative rotation is Ra transposed times Rb.
  EXPECT_LT((relative.rotation - a.rotation.transpose() * b.rotation).norm(), 1e-12);
  // The relative centre is the plain difference b - a: (-4 - 1, 0 - 2, 9 - 3) = (-5, -2, 6).
  EXPECT_LT((relative.getCentre() - Eigen::Vector3d(-5, -2, 6)).norm(), 1e-12);  // not rotated
  // Composing the relative pose with a gives back b.
  const SceneCamera composed = composeCameraPoses(relative, a);
  EXPECT_LT((composed.rotation - b.rotation).norm(), 1e-12);
  EXPECT_LT((composed.getCentre() - b.getCentre()).norm(), 1e-12);
}

TEST(SceneCamera, PositionDataClearAndCopy) {
  const SceneCamera source = someCamera();
  SceneCamera camera = source;
  // Clears both location estimates, the navigation readings and the label, but keeps pose, camera
  // time and image path.
  camera.clearPositionData();
  EXPECT_FALSE(camera.hasInitLocationEstimate);
  EXPECT_FALSE(camera.hasRefinedLocation);
  EXPECT_EQ(camera.initLocationEstimate, Eigen::Vector3d::Zero());
  EXPECT_EQ(camera.refinedLocation, Eigen::Vector3d::Zero());
  EXPECT_FALSE(camera.navigation.hasSpeed);
  EXPECT_FALSE(camera.navigation.hasOrientationReading);
  EXPECT_TRUE(camera.label.empty());
  EXPECT_EQ(camera.rotation, source.rotation);
  EXPECT_EQ(camera.cameraTime, source.cameraTime);
  EXPECT_EQ(camera.imagePath, source.imagePath);

  SceneCamera target;
  target.imagePath = "/other.jpg";
  // Copies label, locations and navigation from source, while the target keeps its own path, time
  // flag and estimated flag.
  target.copyPositionData(source);
  EXPECT_EQ(target.label, source.label);
  EXPECT_TRUE(target.hasInitLocationEstimate);
  EXPECT_EQ(target.refinedLocation, source.refinedLocation);
  EXPECT_TRUE(target.navigation.hasSpeed);
  EXPECT_EQ(target.imagePath, BPath("/other.jpg"));
  EXPECT_FALSE(target.hasCameraTime);
  EXPECT_FALSE(target.estimated);
}

TEST(SceneCamera, UnderscoredPhotoName) {
  SceneCamera camera;
  camera.imagePath = BPath(u8"/data/Flug 3/IMG 0001 é.JPG");
  // Every space, in folder and file name alike, becomes an underscore; other characters, é
  // included, stay.
  EXPECT_EQ(underscoredPhotoName(camera), BPath(u8"/data/Flug_3/IMG_0001_é.JPG"));
}

class SceneCameraRecords : public RecordFiles {};

TEST_F(SceneCameraRecords, DefaultCameraIs35BytesPlusPathAndLabel) {
  const SceneCamera camera;
  const std::string bytes = bytesOf(camera, 11);
  EXPECT_EQ(bytes.size(), 35u);
  SceneCamera back;
  uint64_t left = 1;
  ASSERT_TRUE(readFrom(bytes, back, 11, &left));
  // No bytes left means the read consumed exactly what the write produced.
  EXPECT_EQ(left, 0u);
  expectEqualCameras(back, camera);

  SceneCamera named;
  named.imagePath = "a b.jpg";
  named.label = "xy";
  // Each string adds only its byte count to the 35, so "a b.jpg" and "xy" add 7 + 2.
  EXPECT_EQ(bytesOf(named, 11).size(), 35u + 7 + 2);
}

TEST_F(SceneCameraRecords, RotationIsStoredRowByRow) {
  SceneCamera camera;
  // Setting estimated adds 96 bytes: nine rotation doubles and three translation doubles.
  camera.estimated = true;
  camera.rotation = Eigen::Matrix3d::Zero();
  camera.rotation(0, 1) = 2;
  camera.translation = Eigen::Vector3d(7, 8, 9);
  const std::string bytes = bytesOf(camera, 11);
  // Path and label lengths, two indices, size and the estimated flag: 25 bytes.
  ASSERT_EQ(bytes.size(), 35u + 96);
  EXPECT_EQ(doubleAt(bytes, 25), 0.0);
  // Element (0, 1) is the second double, so the rows are written one after another.
  EXPECT_EQ(doubleAt(bytes, 25 + 8), 2.0);
  // The translation follows the nine rotation doubles, at offset 25 + 72.
  EXPECT_EQ(doubleAt(bytes, 25 + 72), 7.0);
  SceneCamera back;
  ASSERT_TRUE(readFrom(bytes, back, 11));
  EXPECT_EQ(back.rotation, camera.rotation);
  EXPECT_EQ(back.translation, camera.translation);
}

TEST_F(SceneCameraRecords, EveryVersionReadsBackItsFields) {
  const SceneCamera camera = someCamera();
  // A string is stored as a 4-byte length followed by its UTF-8 bytes.
  const size_t pathBytes = 4 + camera.imagePath.u8string().size();
  // Fixed part from version 3: indices 8, size 8, estimated 1 + 96, init 1 + 24.
  const size_t v3 = pathBytes + 8 + 8 + 97 + 25;
  const size_t label = 4 + camera.label.size();
  // Navigation: 7 flags, speed 8, orientation 8 (yaw only) or 24.
  struct Case { int version; size_t size; };
  // Fields come in by version: nothing before 3, the label from 4, the camera time (flag plus 8
  // bytes) from 7, the refined location (flag plus 24) from 8, and full orientation from 9.
  const Case cases[] = {
      {2, 0},
      {3, v3 + 7 + 8 + 8},
      {4, v3 + label + 7 + 8 + 8},
      {6, v3 + label + 7 + 8 + 8},
      {7, v3 + label + 9 + 7 + 8 + 8},
      {8, v3 + label + 25 + 9 + 7 + 8 + 8},
      {9, v3 + label + 25 + 9 + 7 + 8 + 24},
      {11, v3 + label + 25 + 9 + 7 + 8 + 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string bytes = bytesOf(camera, c.version);
    EXPECT_EQ(bytes.size(), c.size);
    SceneCamera back;
    back.selected = true;  // never stored: the read camera keeps its value
    uint64_t left = 1;
    ASSERT_TRUE(readFrom(bytes, back, c.version, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_TRUE(back.selected);
    // Below version 3 the read succeeds but fills nothing.
    if (c.version < 3) {
      EXPECT_TRUE(back.imagePath.empty());
      continue;
    }
    SceneCamera expected = camera;
    expected.selected = true;
    // Fields a version does not store come back at their default values.
    if (c.version < 4) expected.label.clear();
    if (c.version < 7) {
      expected.hasCameraTime = false;
      expected.cameraTime = invalidTime;
    }
    if (c.version < 8) {
      expected.hasRefinedLocation = false;
      expected.refinedLocation.setZero();
    }
    // Before version 9 only the yaw of (1, 2, 270) survives.
    if (c.version < 9) expected.navigation.orientationReading = Eigen::Vector3d(0, 0, 270);
    expectEqualCameras(back, expected);
  }
}

TEST_F(SceneCameraRecords, TruncatedRecordReadsWhatItCanAndFails) {
  const SceneCamera camera = someCamera();
  const std::string bytes = bytesOf(camera, 11);
  // Every seventh cut length, starting with an empty file, must make read fail.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    SCOPED_TRACE(cut);
    SceneCamera back;
    EXPECT_FALSE(readFrom(bytes.substr(0, cut), back, 11));
  }
  // Cut inside the navigation record: the camera's own fields are intact.
  SceneCamera back;
  // Fields read before the cut keep their values, since a failed read does not reset the camera.
  EXPECT_FALSE(readFrom(bytes.substr(0, bytes.size() - 3), back, 11));
  EXPECT_EQ(back.imagePath, camera.imagePath);
  EXPECT_EQ(back.rotation, camera.rotation);
  EXPECT_EQ(back.cameraTime, camera.cameraTime);
  EXPECT_EQ(back.refinedLocation, camera.refinedLocation);
}

TEST_F(SceneCameraRecords, WindowsPathsReadWithForwardSlashes) {
  SceneCamera camera;
  camera.imagePath = "C:\\Fotos\\IMG 1.jpg";
  SceneCamera back;
  ASSERT_TRUE(readFrom(bytesOf(camera, 11), back, 11));
  // Backslashes in a stored path come back as forward slashes after a round trip.
  EXPECT_EQ(back.imagePath, BPath("C:/Fotos/IMG 1.jpg"));
}

}  // namespace
