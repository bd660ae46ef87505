/*
 * Tests Transform, a similarity p -> scale * rotation * p + translation. compute fits it to paired
 * 3-D points, optionally weighted, and returns an alignment ratio. Tests cover exact and noisy
 * recovery, mirrored data, degenerate input and weight mismatches. They also cover
 * makeNormalising, the thirteen-number text form read and written through streams, and
 * applyToCamera on a SceneCamera. A fixture writes temporary files for loadTransform and
 * loadTransformMatrix, including the logged error paths.
 */
#include "camera/Transform.h"

#include "camera/SceneCamera.h"
#include "core/testing/LogCapture.h"

#include <Eigen/Geometry>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace {

using Points3d = std::vector<Eigen::Vector3d>;

// Seeded so every run uses the same points, each coordinate uniform in [-50, 50).
Points3d randomPoints(size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> coordinate(-50.0, 50.0);
  Points3d points(count);
  for (Eigen::Vector3d& p : points) p = Eigen::Vector3d{coordinate(generator), coordinate(generator), coordinate(generator)};
  return points;
}

// Applies a known similarity to produce destination points for compute to recover.
Points3d mapped(const Points3d& points, const Eigen::Matrix3d& rotation, double scale, const Eigen::Vector3d& translation) {
  Points3d out;
  for (const Eigen::Vector3d& p : points) out.push_back(scale * rotation * p + translation);
  return out;
}

// Exact comparison: untouched and default-constructed transforms are expected to hold exactly
// identity, zero and 1.
bool isIdentity(const Transform& t) {
  return t.rotation == Eigen::Matrix3d::Identity() && t.translation == Eigen::Vector3d::Zero() && t.scale == 1.0;
}

TEST(Transform, RecoversKnownSimilarity) {
  const Eigen::Matrix3d rotation =
      (Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitX()) * Eigen::AngleAxisd(-1.1, Eigen::Vector3d::UnitY()) *
       Eigen::AngleAxisd(2.0, Eigen::Vector3d::UnitZ()))
          .toRotationMatrix();
  const Eigen::Vector3d translation(1000.5, -200.25, 35.0);
  const Points3d source = randomPoints(20, 3);
  const Points3d destination = mapped(source, rotation, 2.5, translation);

  Transform transform;
  // With noise-free data the returned ratio is only required to be positive; its value is not
  // pinned.
  const double ratio = transform.compute(source, destination);
  EXPECT_GT(ratio, 0.0);
  EXPECT_LT((transform.rotation - rotation).cwiseAbs().maxCoeff(), 1e-9);
  EXPECT_LT((transform.translation - translation).cwiseAbs().maxCoeff(), 1e-9);
  EXPECT_NEAR(transform.scale, 2.5, 1e-9);
  for (size_t i = 0; i < source.size(); ++i) EXPECT_LT((transform.apply(source[i]) - destination[i]).norm(), 1e-9);

  // Equal weights give the unweighted fit.
  Transform weighted;
  // Weights that are all equal must give the same fit and ratio as no weights at all.
  EXPECT_NEAR(weighted.compute(source, destination, std::vector<double>(source.size(), 0.7)), ratio, 1e-12);
  EXPECT_LT((weighted.rotation - transform.rotation).cwiseAbs().maxCoeff(), 1e-12);
  EXPECT_LT((weighted.translation - transform.translation).cwiseAbs().maxCoeff(), 1e-9);
  EXPECT_NEAR(weighted.scale, transform.scale, 1e-12);
}

TEST(Transform, QuarterTurnAboutZ) {
  const Points3d source = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  Eigen::Matrix3d rotation;
  rotation << 0, -1, 0, 1, 0, 0, 0, 0, 1;
  Transform transform;
  EXPECT_GT(transform.compute(source, mapped(source, rotation, 2.0, {1, 2, 3})), 0.0);
  EXPECT_LT((transform.rotation - rotation).cwiseAbs().maxCoeff(), 1e-12);
  EXPECT_LT((transform.translation - Eigen::Vector3d(1, 2, 3)).cwiseAbs().maxCoeff(), 1e-12);
  EXPECT_NEAR(transform.scale, 2.0, 1e-12);
}

// Reflecting z makes the best orthogonal fit a reflection. compute must still return a rotation
// with determinant +1 and log exactly two info lines.
TEST(Transform, MirroredSetGivesProperRotationAndTwoInfoLines) {
  const Points3d source = randomPoints(12, 5);
  Points3d destination = source;
  for (Eigen::Vector3d& p : destination) p.z() = -p.z();
  LogCapture log;
  Transform transform;
  transform.compute(source, destination);
  EXPECT_NEAR(transform.rotation.determinant(), 1.0, 1e-12);
  const QStringList lines = log.lines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], "INFO - Transform::compute: Rotation matrix has negative determinant! Fixing it");
  EXPECT_TRUE(lines[1].startsWith("INFO - Singular Values = ")) << lines[1].toStdString();
  // Three singular values printed one per line give two newlines inside the second log entry.
  EXPECT_EQ(lines[1].count('\n'), 2);  // Eigen prints one singular value per line
}

// Noisy data separates two conventions. The rotation must match Eigen::umeyama's, but the scale is
// the ratio of summed distances from each centroid rather than Umeyama's least-squares scale.
TEST(Transform, NoisyFitMatchesUmeyamaRotationWithSummedDistanceScale) {
  const Eigen::Matrix3d rotation = Eigen::AngleAxisd(0.8, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
  const Points3d source = randomPoints(50, 11);
  Points3d destination = mapped(source, rotation, 1.7, {5, 6, 7});
  std::mt19937 generator(12);
  std::normal_distribution<double> noise(0.0, 0.5);
  for (Eigen::Vector3d& p : destination) p += Eigen::Vector3d{noise(generator), noise(generator), noise(generator)};

  Transform transform;
  transform.compute(source, destination);

  Eigen::Matrix3Xd src(3, source.size()), dst(3, source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    src.col(i) = source[i];
    dst.col(i) = destination[i];
  }
  const Eigen::Matrix4d umeyama = Eigen::umeyama(src, dst, true);
  // Dividing Umeyama's scaled 3x3 block by the norm of its first column strips the scale and
  // leaves the pure rotation.
  EXPECT_LT((transform.rotation - umeyama.block<3, 3>(0, 0) / umeyama.block<3, 1>(0, 0).norm()).cwiseAbs().maxCoeff(),
            1e-9);

  const Eigen::Vector3d cs = src.rowwise().mean(), cd = dst.rowwise().mean();
  // Sum of destination distances from their centroid over sum of source distances from theirs; the
  // translation is then fixed by mapping centroid to centroid.
  const double summedScale = (dst.colwise() - cd).colwise().norm().sum() / (src.colwise() - cs).colwise().norm().sum();
  EXPECT_NEAR(transform.scale, summedScale, 1e-12);
  EXPECT_LT((transform.translation - (cd - summedScale * transform.rotation * cs)).norm(), 1e-9);
}

// Weights 100 against 1 on half-sets rotated 0.1 and 0.3 rad about z must land within 0.01 rad of
// 0.1.
TEST(Transform, WeightsCountTwiceInTheCovariance) {
  // Two halves disagree on the rotation; heavy weights pull it to their half.
  const Points3d source = randomPoints(10, 21);
  const Eigen::Matrix3d r1 = Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  const Eigen::Matrix3d r2 = Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  Points3d destination;
  std::vector<double> weights;
  for (size_t i = 0; i < source.size(); ++i) {
    destination.push_back((i < 5 ? r1 : r2) * source[i]);
    weights.push_back(i < 5 ? 100.0 : 1.0);
  }
  Transform transform;
  transform.compute(source, destination, weights);
  const double angle = Eigen::AngleAxisd(transform.rotation).angle();
  EXPECT_LT(std::abs(angle - 0.1), 0.01);
}

// Both point sets lie on straight lines, so rotation about the line is undetermined and the
// returned ratio must be tiny.
TEST(Transform, LineLikeDataHasSmallAlignmentRatio) {
  Points3d source, destination;
  for (int i = 0; i < 10; ++i) {
    source.emplace_back(i, 2.0 * i, -i);
    destination.emplace_back(3.0 * i + 1, 2, 2.0 * i);
  }
  Transform transform;
  EXPECT_LT(transform.compute(source, destination), 1e-4);
}

// Each case must return 0, log its error and leave the transform at identity, both with and
// without a weight vector of the right length.
TEST(Transform, UnusableInputLeavesTransformUnchanged) {
  const Points3d four = randomPoints(4, 1);
  const Points3d three(four.begin(), four.begin() + 3);
  const Points3d samePoint(4, Eigen::Vector3d(0.1, 0.2, 0.3));
  struct Case { const char* name; Points3d source, destination; const char* message; };
  const Case cases[] = {
      {"sizes differ", three, four, "ERROR - Transform::compute: src and dst vectors are different size. 3, 4"},
      {"no pairs", {}, {}, "ERROR - Transform::compute: no point pairs"},
      {"sources coincide", samePoint, four, "ERROR - Transform::compute: all source points coincide"},
      {"destinations coincide", four, samePoint, "ERROR - Transform::compute: all destination points coincide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Transform transform;
    EXPECT_EQ(transform.compute(c.source, c.destination), 0.0);
    EXPECT_TRUE(isIdentity(transform));
    EXPECT_TRUE(log.contains(c.message)) << log.lines().join("|").toStdString();
    EXPECT_EQ(transform.compute(c.source, c.destination, std::vector<double>(c.source.size(), 1.0)), 0.0);
    EXPECT_TRUE(isIdentity(transform));
  }
}

// Three weights for four pairs are logged and ignored; the fit still recovers scale 3.
TEST(Transform, WrongWeightCountFallsBackToUnweightedFit) {
  const Points3d source = randomPoints(4, 2);
  const Points3d destination = mapped(source, Eigen::Matrix3d::Identity(), 3.0, {1, 1, 1});
  LogCapture log;
  Transform transform;
  EXPECT_GT(transform.compute(source, destination, {1.0, 2.0, 3.0}), 0.0);
  EXPECT_TRUE(log.contains("ERROR - Transform::compute: Weights vector is not same length: 4, 3"));
  EXPECT_NEAR(transform.scale, 3.0, 1e-12);
}

// With one point, scale stays 1 and translation is minus the point. With (0,0,0) and (2,0,0), each
// is 1 from their centroid, so scale 80 and translation -80 * centroid send them to -80 and +80 on
// x.
TEST(Transform, MakeNormalising) {
  Transform transform;
  ASSERT_TRUE(transform.makeNormalising({{5, 5, 5}}, 80));
  EXPECT_EQ(transform.scale, 1.0);
  EXPECT_EQ(transform.translation, Eigen::Vector3d(-5, -5, -5));

  ASSERT_TRUE(transform.makeNormalising({{0, 0, 0}, {2, 0, 0}}, 80));
  EXPECT_EQ(transform.scale, 80.0);
  EXPECT_EQ(transform.apply({0, 0, 0}), Eigen::Vector3d(-80, 0, 0));
  EXPECT_EQ(transform.apply({2, 0, 0}), Eigen::Vector3d(80, 0, 0));

  const Transform before = transform;
  // No points, or points that all coincide, fail and keep the previous scale and translation.
  EXPECT_FALSE(transform.makeNormalising({}, 80));
  EXPECT_FALSE(transform.makeNormalising({{1, 2, 3}, {1, 2, 3}}, 80));
  EXPECT_EQ(transform.scale, before.scale);
  EXPECT_EQ(transform.translation, before.translation);
}

// The text form is nine rotation entries row by row, three translation values and the scale. Each
// rotation row and each single value goes on its own line, and the stream is left at precision 18.
TEST(Transform, TextFormRoundTrips) {
  std::ostringstream identityText;
  identityText << Transform();
  EXPECT_EQ(identityText.str(), "1 0 0\n0 1 0\n0 0 1\n0\n0\n0\n1\n");
  EXPECT_EQ(identityText.precision(), 18);

  Transform transform;
  transform.rotation = Eigen::AngleAxisd(0.123456789, Eigen::Vector3d(1, -2, 0.5).normalized()).toRotationMatrix();
  transform.translation = Eigen::Vector3d(1234567.891011, -0.1, 1e-20);
  transform.scale = 1.0 / 3.0;
  std::stringstream text;
  text << transform;
  Transform read;
  ASSERT_TRUE(text >> read);
  EXPECT_LT((read.rotation - transform.rotation).cwiseAbs().maxCoeff(), 1e-17);
  EXPECT_NEAR(read.translation.x(), transform.translation.x(), 1e-9);
  // The tiny z is compared exactly, while the large x only to 1e-9.
  EXPECT_EQ(read.translation.z(), transform.translation.z());
  EXPECT_NEAR(read.scale, transform.scale, 1e-17);

  // Line breaks do not matter; a short text fails and changes nothing.
  std::istringstream oneLine("0 1 0 -1 0 0 0 0 1 7 8 9 2");
  ASSERT_TRUE(oneLine >> read);
  EXPECT_EQ(read.translation, Eigen::Vector3d(7, 8, 9));
  // Twelve numbers are one short of the thirteen needed, so the read must fail.
  std::istringstream shortText("1 0 0 0 1 0 0 0 1 4 5 6");
  Transform untouched;
  EXPECT_FALSE(shortText >> untouched);
  EXPECT_TRUE(isIdentity(untouched));
}

TEST(Transform, AppliesToCamerasKeepingWhatTheySee) {
  SceneCamera camera;
  camera.rotation = Eigen::AngleAxisd(0.5, Eigen::Vector3d(1, 1, 0).normalized()).toRotationMatrix();
  camera.setCentre({3, -4, 60});
  camera.label = "kept";
  camera.estimated = true;

  // The identity transform must leave the camera's pose unchanged.
  const SceneCamera same = Transform().applyToCamera(camera);
  EXPECT_LT((same.rotation - camera.rotation).norm(), 1e-12);
  EXPECT_LT((same.translation - camera.translation).norm(), 1e-12);

  Transform transform;
  transform.rotation = Eigen::AngleAxisd(1.2, Eigen::Vector3d(0, 0.6, 0.8)).toRotationMatrix();
  transform.translation = Eigen::Vector3d(100, 200, 300);
  transform.scale = 2.0;
  const SceneCamera moved = transform.applyToCamera(camera);
  EXPECT_EQ(moved.label, "kept");
  EXPECT_TRUE(moved.estimated);
  // The camera rotation is right-multiplied by the transpose of the transform's rotation, and the
  // centre moves through the transform itself.
  EXPECT_LT((moved.rotation - camera.rotation * transform.rotation.transpose()).norm(), 1e-12);
  EXPECT_LT((moved.getCentre() - transform.apply(camera.getCentre())).norm(), 1e-9);
  // A world point and its moved copy have the same direction in the camera.
  const Eigen::Vector3d x(7, 8, 9);
  const Eigen::Vector3d before = camera.rotation * x + camera.translation;
  const Eigen::Vector3d after = moved.rotation * transform.apply(x) + moved.translation;
  // A world point and its transformed copy give the same camera-frame vector up to the factor
  // scale (2 here), so the direction is preserved.
  EXPECT_LT((after - 2.0 * before).norm(), 1e-9);
}

// Writes named files into a QTemporaryDir, which deletes them when the fixture is destroyed.
class TransformFiles : public ::testing::Test {
 protected:
  // Returns the full path so tests can also build paths beneath a regular file, which cannot be
  // opened.
  std::filesystem::path write(const char* name, const std::string& content) {
    const std::filesystem::path path = std::filesystem::path(dir_.path().toStdString()) / name;
    std::ofstream(path) << content;
    return path;
  }
  QTemporaryDir dir_;
};

TEST_F(TransformFiles, LoadTransform) {
  Transform transform;
  EXPECT_FALSE(loadTransform(transform, write("missing", "") / "none.txt"));
  // CRLF line endings are accepted: the thirteen numbers are rotation rows, translation and scale.
  ASSERT_TRUE(loadTransform(transform, write("t.txt", "0 -1 0\r\n1 0 0\r\n0 0 1\r\n1\r\n2\r\n3\r\n4\r\n")));
  EXPECT_EQ(transform.rotation(0, 1), -1.0);
  EXPECT_EQ(transform.translation, Eigen::Vector3d(1, 2, 3));
  EXPECT_EQ(transform.scale, 4.0);

  LogCapture log;
  Transform untouched;
  // A file with twelve numbers fails with a single log line and leaves the target untouched.
  EXPECT_FALSE(loadTransform(untouched, write("short.txt", "1 0 0\n0 1 0\n0 0 1\n1\n2\n3\n")));
  EXPECT_TRUE(isIdentity(untouched));
  EXPECT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.containsPart("does not hold 13 numbers")) << log.lines().join("|").toStdString();
}

TEST_F(TransformFiles, LoadTransformMatrix) {
  Transform transform;
  // A 4x4 homogeneous matrix: scale is taken as 1 over the bottom-right entry, so 0.5 gives 2.
  ASSERT_TRUE(loadTransformMatrix(transform, write("m.txt", "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 0.5\n")));
  EXPECT_TRUE(transform.rotation.isIdentity());
  EXPECT_EQ(transform.translation, Eigen::Vector3d::Zero());
  EXPECT_EQ(transform.scale, 2.0);

  // The upper-left block is stored as the rotation even when scaled, the first three bottom-row
  // entries are ignored, and the last line has no newline.
  ASSERT_TRUE(loadTransformMatrix(transform, write("s.txt", "2 0 0 10\n0 2 0 20\n0 0 2 30\n9 9 9 1")));
  EXPECT_EQ(transform.rotation, 2.0 * Eigen::Matrix3d::Identity());  // taken as read, scale included
  EXPECT_EQ(transform.translation, Eigen::Vector3d(10, 20, 30));
  EXPECT_EQ(transform.scale, 1.0);

  struct Case { const char* name; const char* content; };
  // Fifteen numbers, a zero corner (scale would be 1/0) and a word in place of a number must all
  // fail and leave identity.
  const Case bad[] = {{"short.txt", "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0\n"},
                      {"zero.txt", "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 0\n"},
                      {"text.txt", "1 0 0 0\n0 one 0 0\n0 0 1 0\n0 0 0 1\n"}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    Transform untouched;
    EXPECT_FALSE(loadTransformMatrix(untouched, write(c.name, c.content)));
    EXPECT_TRUE(isIdentity(untouched));
  }
  Transform untouched;
  EXPECT_FALSE(loadTransformMatrix(untouched, write("dir", "") / "none.txt"));
}

}  // namespace
