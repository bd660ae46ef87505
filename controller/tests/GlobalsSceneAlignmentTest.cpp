// The controller's alignment and transform commands: label alignment of a
// batch and of a layer, the camera-view rotations, the rotation dialog,
// scale and translation of a batch, and control points from labels and
// from a selected vertex.
#include "BatchCommandTestSupport.h"

#include "controller/RotationRequest.h"
#include "georef/GroundControl.h"
#include "layers/results/LayerFeaturePoints.h"

#include <Eigen/Geometry>
#include <osg/Camera>

#include <QRegularExpression>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

// A similarity whose rotation has rational entries, so that integer points
// map onto integer points (exact in the layers' single precision): a turn
// about z by the Pythagorean triple (a, b, c), then about x by (d, e, f); its
// entries are multiples of 1 / (c f).
struct ExactSimilarity {
  // Each factor is a z turn [[a/c, -b/c, 0], [b/c, a/c, 0], [0, 0, 1]] or an x turn built the same
  // way, which is orthonormal because a² + b² = c². Their product is therefore an exact rotation.
  Eigen::Matrix3d rotation;
  double scale;
  Eigen::Vector3d translation;
  int denominator;  // c f: source points that are multiples of 2 c f map onto integers

  // Maps p to s R p + t, the same form as the matrix that Eigen::umeyama returns with scaling on,
  // so the two can be compared point by point.
  Eigen::Vector3d apply(const Eigen::Vector3d& p) const { return scale * rotation * p + translation; }
};

// The z and x triples are drawn independently and may be the same. The translation has integer
// components in [-500, 500], so an integer image of s R p stays integral after it is added.
ExactSimilarity randomExactSimilarity(std::mt19937& random) {
  const std::array<std::array<int, 3>, 4> triples{{{3, 4, 5}, {5, 12, 13}, {8, 15, 17}, {7, 24, 25}}};
  std::uniform_int_distribution<size_t> pick(0, triples.size() - 1);
  const std::array<int, 3> z = triples[pick(random)];
  const std::array<int, 3> x = triples[pick(random)];
  Eigen::Matrix3d rz, rx;
  rz << z[0], -z[1], 0, z[1], z[0], 0, 0, 0, z[2];
  rx << x[2], 0, 0, 0, x[0], -x[1], 0, x[1], x[0];
  ExactSimilarity similarity;
  // The z turn is applied first, then the x turn. With (3, 4, 5) about z, the cosine is 3/5 and
  // the sine is 4/5.
  similarity.rotation = (rx / x[2]) * (rz / z[2]);
  const double scales[] = {0.5, 1.5, 2, 3};
  // The scales 0.5 and 1.5 explain the extra factor 2 in the source points. R p of a multiple of 2
  // c f has even integer coordinates, so halving it or taking 1.5 of it stays integral.
  similarity.scale = scales[std::uniform_int_distribution<int>(0, 3)(random)];
  std::uniform_int_distribution<int> offset(-500, 500);
  similarity.translation = Eigen::Vector3d(offset(random), offset(random), offset(random));
  // For example, (3, 4, 5) about z and (8, 15, 17) about x give 85, so the source points are
  // multiples of 170.
  similarity.denominator = z[2] * x[2];
  return similarity;
}

// `count` random source points, multiples of 2 * denominator.
std::vector<Eigen::Vector3d> randomSourcePoints(std::mt19937& random, int denominator, size_t count) {
  // Steps in [-4, 4] keep coordinates within 8 c f, at most 5000 for (7, 24, 25) twice. After
  // rotation, scale 3 and translation the images stay below about 27000, far inside the float
  // range where integers are exact. A step of zero on all axes, or repeated points, can occur.
  std::uniform_int_distribution<int> step(-4, 4);
  std::vector<Eigen::Vector3d> points;
  for (size_t i = 0; i < count; ++i)
    points.emplace_back(2.0 * denominator * Eigen::Vector3d(step(random), step(random), step(random)));
  return points;
}

// The narrowing to float is exact for the integer coordinates these tests use.
osg::Vec3 floatPoint(const Eigen::Vector3d& p) { return osg::Vec3(float(p.x()), float(p.y()), float(p.z())); }

// A point layer with the points labelled "P0", "P1", ... in order.
std::shared_ptr<LayerPointCloud> labelledCloud(const std::vector<Eigen::Vector3d>& points, const QString& name) {
  std::vector<osg::Vec3> vertices;
  for (const Eigen::Vector3d& p : points) vertices.push_back(floatPoint(p));
  std::shared_ptr<LayerPointCloud> layer = makeCloud(vertices, name);
  for (size_t i = 0; i < points.size(); ++i) layer->addLabel(VertexLabel(int(i), "P" + std::to_string(i)));
  return layer;
}

Eigen::Vector3d doublePoint(const osg::Vec3& v) { return Eigen::Vector3d(v.x(), v.y(), v.z()); }

// The generator has a fixed seed, so every run draws the same similarities and points.
class GlobalsSceneAlignment : public BatchCommandTest {
 protected:
  // A current batch whose tie points lie at `points` (seen by two cameras),
  // with its structure-from-motion layer; the layer's vertices are labelled
  // "P<tie point>", or by `names` (one per tie point) when given.
  std::shared_ptr<Batch> useLabelledBatch(const std::vector<Eigen::Vector3d>& points,
                                          const std::vector<std::string>& names = {}) {
    const std::shared_ptr<Batch> batch = makeCurrent(std::make_shared<Batch>());
    batch->scene = rowOfCameras(2);
    for (const Eigen::Vector3d& p : points) addTiePoint(*batch->scene, p, {0, 1});
    // The labels are added after the layer is built from the scene's tie points.
    batch->updateSfmLayer();
    const std::shared_ptr<LayerFeaturePoints> sfm = batch->getSfmLayer();
    EXPECT_TRUE(sfm);
    // The early return follows the failed expectation, so a missing layer fails the test without a
    // null dereference.
    if (!sfm) return batch;
    // Vertex v of the layer stands for tie point tiePoints[v], and that order need not be the
    // order in which the points were added. Labels are therefore named by tie point, and the exact
    // position check ties each vertex to its tie point.
    const std::vector<size_t>& tiePoints = sfm->getVertexTiePoints();
    EXPECT_EQ(tiePoints.size(), points.size());
    for (size_t v = 0; v < tiePoints.size(); ++v) {
      EXPECT_EQ(doublePoint((*sfm->getVertices())[v]), points[tiePoints[v]]);
      const size_t t = tiePoints[v];
      sfm->addLabel(VertexLabel(int(v), t < names.size() ? names[t] : "P" + std::to_string(t)));
    }
    return batch;
  }

  // Lists `layer` and makes it current.
  void makeCurrentLayer(const std::shared_ptr<Layer>& layer) {
    // The true argument is expected to make the new layer current, and the assertion stops the
    // test if it does not.
    g->addLayer(layer, true);
    ASSERT_EQ(g->getCurrentLayer(), layer);
  }

  std::mt19937 random{20240611};
};

}  // namespace

TEST_F(GlobalsSceneAlignment, BatchLabelAlignmentRecoversARandomSimilarity) {
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE(trial);
    const ExactSimilarity similarity = randomExactSimilarity(random);
    // Five source points whose images are all integers. The sixth point is added below as a
    // duplicate.
    std::vector<Eigen::Vector3d> source = randomSourcePoints(random, similarity.denominator, 5);
    // The label "P0" twice on the scene's side: a sixth tie point at the first.
    source.push_back(source[0]);
    // The sixth tie point is named "P0" like the first, so two scene vertices match the single
    // "P0" of the reference.
    const std::shared_ptr<Batch> batch = useLabelledBatch(source, {"P0", "P1", "P2", "P3", "P4", "P0"});
    std::vector<Eigen::Vector3d> destination;
    // There is one reference point per distinct label, so the reference holds only five vertices.
    for (size_t i = 0; i < 5; ++i) destination.push_back(similarity.apply(source[i]));
    makeCurrentLayer(labelledCloud(destination, "reference"));

    // There are six pairs: the duplicate tie point pairs with destination[0], as the duplicate
    // label pairs it during alignment. Because every pair is an exact image, umeyama recovers the
    // drawn similarity, and both are checked below.
    Eigen::Matrix<double, 3, Eigen::Dynamic> from(3, 6), to(3, 6);
    for (size_t i = 0; i < 6; ++i) {
      from.col(Eigen::Index(i)) = source[i];
      to.col(Eigen::Index(i)) = destination[i == 5 ? 0 : i];
    }
    const Eigen::Matrix4d expected = Eigen::umeyama(from, to, true);
    // The log is cleared so that the count of "P0" matches covers only this call: one per scene
    // vertex labelled "P0".
    log.clear();
    g->rotateCurrentBatchToAlignLabels();
    EXPECT_EQ(log.lines().filter("Matching label: P0").size(), 2);
    const std::vector<Eigen::Vector3d> moved = tiePointsOf(*batch);
    ASSERT_EQ(moved.size(), source.size());
    for (size_t i = 0; i < source.size(); ++i) {
      const Eigen::Vector3d reference = expected.topLeftCorner<3, 3>() * source[i] + expected.topRightCorner<3, 1>();
      EXPECT_LT((moved[i] - reference).norm(), 1e-9) << i;
      EXPECT_LT((moved[i] - similarity.apply(source[i])).norm(), 1e-9) << i;
    }
    // The list and the current index are reset so that each trial starts empty and its own
    // reference becomes the current layer.
    g->layers.clear();
    g->currentLayerIndex = -1;
  }
}

TEST_F(GlobalsSceneAlignment, BatchLabelAlignmentRefusals) {
  g->rotateCurrentBatchToAlignLabels();
  EXPECT_EQ(log.lines(), QStringList{"INFO - Need to have a batch loaded"});

  // The four points are not collinear, since (0, 10, 0) lies off the x axis. A refusal below
  // therefore comes from the labels offered, not from these positions.
  const std::vector<Eigen::Vector3d> source{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {0, 10, 0}};
  const std::shared_ptr<Batch> batch = useLabelledBatch(source);
  // The current layer is a plain layer with no labels, so the command stops before any matching.
  g->addLayer(std::make_shared<PlainLayer>(), true);
  log.clear();
  g->rotateCurrentBatchToAlignLabels();
  EXPECT_EQ(log.lines(), QStringList{"INFO - Need layer with labels selected"});

  // Two pairs; three pairs on one line (the fourth label missing).
  for (const std::vector<int>& labelled : {std::vector<int>{0, 1}, std::vector<int>{0, 1, 2}}) {
    SCOPED_TRACE(labelled.size());
    std::vector<osg::Vec3> vertices;
    // The reference is an exact similarity of the source, 2 p + (1, 2, 3), so the refusal can only
    // come from too few pairs or from pairs on one line: P0, P1 and P2 lie on the x axis.
    for (const Eigen::Vector3d& p : source) vertices.push_back(floatPoint(2 * p + Eigen::Vector3d(1, 2, 3)));
    const auto layer = makeCloud(vertices, "reference");
    for (const int i : labelled) layer->addLabel(VertexLabel(i, "P" + std::to_string(i)));
    makeCurrentLayer(layer);
    log.clear();
    g->rotateCurrentBatchToAlignLabels();
    EXPECT_TRUE(log.contains("INFO - Need to have matching labels between the layers"));
    // On refusal the tie points are left exactly as they were.
    EXPECT_EQ(tiePointsOf(*batch), source);
  }

  // While a step runs: refused before anything is matched.
  holdProcess();
  log.clear();
  g->rotateCurrentBatchToAlignLabels();
  EXPECT_EQ(log.lines(), QStringList{kRefusal});
}

TEST_F(GlobalsSceneAlignment, LayerLabelAlignmentUsesTheOtherVisibleLayers) {
  const ExactSimilarity similarity = randomExactSimilarity(random);
  const std::vector<Eigen::Vector3d> source = randomSourcePoints(random, similarity.denominator, 5);
  std::vector<Eigen::Vector3d> destination;
  for (const Eigen::Vector3d& p : source) destination.push_back(similarity.apply(p));
  // The first three labels in one visible layer, the last two in another;
  // a hidden layer with every label far away is left out.
  const auto first = labelledCloud({destination[0], destination[1], destination[2]}, "first");
  const auto second = makeCloud({floatPoint(destination[3]), floatPoint(destination[4])}, "second");
  second->addLabel(VertexLabel(0, "P3"));
  second->addLabel(VertexLabel(1, "P4"));
  std::vector<Eigen::Vector3d> wild;
  // Every hidden label sits at -3 p + (900, 0, 0), a mirrored and distant copy. If the hidden
  // layer took part, the fit could not land on the destination.
  for (const Eigen::Vector3d& p : source) wild.push_back(-3 * p + Eigen::Vector3d(900, 0, 0));
  const auto hidden = labelledCloud(wild, "hidden");
  hidden->setVisible(false);
  const auto current = labelledCloud(source, "current");
  current->setVisible(false);  // the current layer moves even when hidden
  // Index 2 is the layer "current", so the labels come from layers both before and after it.
  listLayers({first, hidden, current, second}, 2);

  log.clear();
  g->rotateCurrentLayerToAlignToOtherVisibleLayerLabels();
  // There are five matches: three from "first" and two from "second". The hidden layer's five
  // labels add none.
  EXPECT_EQ(log.lines().filter("Matching label: ").size(), 5);
  const std::vector<osg::Vec3> moved = verticesOf(*current);
  ASSERT_EQ(moved.size(), 5u);
  for (size_t i = 0; i < 5; ++i)
    EXPECT_LT((doublePoint(moved[i]) - destination[i]).norm(), 1e-3 * (1 + destination[i].norm())) << i;
}

TEST_F(GlobalsSceneAlignment, LayerLabelAlignmentRefusals) {
  g->rotateCurrentLayerToAlignToOtherVisibleLayerLabels();
  EXPECT_EQ(log.lines(), QStringList{"WARN - No layer selected"});

  // Three collinear pairs, and two pairs.
  const std::vector<Eigen::Vector3d> line{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  for (const size_t pairs : {size_t(3), size_t(2)}) {
    SCOPED_TRACE(pairs);
    std::vector<Eigen::Vector3d> mine(line.begin(), line.begin() + long(pairs));
    std::vector<Eigen::Vector3d> theirs;
    // The other layer is an exact similarity, 2 p + (5, 0, 0), of the current one, so only the
    // count or collinearity of the pairs can cause the refusal.
    for (const Eigen::Vector3d& p : mine) theirs.push_back(2 * p + Eigen::Vector3d(5, 0, 0));
    const auto current = labelledCloud(mine, "current");
    g->layers.clear();
    // The other layer comes first and the current layer is index 1.
    listLayers({labelledCloud(theirs, "other"), current}, 1);
    log.clear();
    g->rotateCurrentLayerToAlignToOtherVisibleLayerLabels();
    EXPECT_TRUE(log.contains("INFO - Need to have matching labels between other visible the layers"));
    std::vector<osg::Vec3> unchanged;
    for (const Eigen::Vector3d& p : mine) unchanged.push_back(floatPoint(p));
    EXPECT_EQ(verticesOf(*current), unchanged);
  }
}

TEST_F(GlobalsSceneAlignment, CameraViewTurnsALayerAndABatchAlike) {
  osg::ref_ptr<osg::Camera> camera = new osg::Camera;
  // The camera looks from (30, -40, 80) towards (5, 2, 0) with z up, a view with a turn about
  // every axis.
  camera->setViewMatrix(osg::Matrixd::lookAt(osg::Vec3d(30, -40, 80), osg::Vec3d(5, 2, 0), osg::Vec3d(0, 0, 1)));
  const std::vector<Eigen::Vector3d> points{{1, 2, 3}, {-4, 5, 6}, {7, -8, 9}};
  std::vector<osg::Vec3> vertices;
  for (const Eigen::Vector3d& p : points) vertices.push_back(floatPoint(p));

  // Without a camera, target or batch nothing happens.
  g->rotateCurrentLayerToCameraView();
  g->rotateCurrentBatchToCameraView();
  const auto layer = makeCloud(vertices, "layer");
  makeCurrentLayer(layer);
  g->rotateCurrentLayerToCameraView();
  EXPECT_EQ(verticesOf(*layer), vertices);
  EXPECT_TRUE(log.lines().filter("Rotation").isEmpty());

  g->mainCamera = camera;
  g->rotateCurrentLayerToCameraView();
  const QStringList rotations = log.lines().filter("INFO - Rotation: (");
  ASSERT_EQ(rotations.size(), 1);
  // The pattern matches a signed decimal with an optional exponent. The log line must carry three
  // numbers in parentheses followed by a fourth.
  const QString number = "(-?[0-9.]+(e[-+][0-9]+)?)";
  const QRegularExpression pattern("^INFO - Rotation: \\(" + number + ", " + number + ", " + number + "\\), " +
                                   number + "$");
  EXPECT_TRUE(pattern.match(rotations[0]).hasMatch()) << rotations[0].toStdString();

  // The expected quaternion, and the batch turned by it.
  osg::Vec3d translation, scale;
  osg::Quat q, so;
  // Only the rotation part of the decomposed view matrix is used. It is combined with a quarter
  // turn about x to give the turn both commands are expected to apply.
  camera->getViewMatrix().decompose(translation, q, scale, so);
  q *= osg::Quat(osg::PI_2, osg::Vec3d(1, 0, 0));
  const std::shared_ptr<Batch> batch = useLabelledBatch(points);
  // The dense layer is given the same three points, so the batch command can be seen to turn it as
  // well.
  batch->denseLayer = makeCloud(vertices, "dense");
  g->rotateCurrentBatchToCameraView();
  const std::vector<Eigen::Vector3d> turned = tiePointsOf(*batch);
  // The layer is read after the batch command and must still match a single turn by q from the
  // earlier layer command, so the batch command must not turn the current layer again.
  const std::vector<osg::Vec3> turnedLayer = verticesOf(*layer);
  const std::vector<osg::Vec3> turnedDense = verticesOf(*batch->denseLayer);
  for (size_t i = 0; i < points.size(); ++i) {
    const osg::Vec3d expected = q * osg::Vec3d(points[i].x(), points[i].y(), points[i].z());
    // Tie points are doubles and are held to 1e-9. The float layers are held to 1e-4.
    EXPECT_LT((turned[i] - Eigen::Vector3d(expected.x(), expected.y(), expected.z())).norm(), 1e-9) << i;
    EXPECT_LT((turnedLayer[i] - osg::Vec3(expected)).length(), 1e-4) << i;
    EXPECT_LT((turnedDense[i] - osg::Vec3(expected)).length(), 1e-4) << i;
  }
}

TEST_F(GlobalsSceneAlignment, RotationDialogTurnsTheChosenTarget) {
  const auto layer = makeCloud({{1, 0, 0}}, "layer");
  makeCurrentLayer(layer);
  // A cancelled dialog must leave the layer untouched.
  prompts.cancelDialog();
  g->openTransformDialog();
  ASSERT_EQ(prompts.dialogNames, QStringList{"RotationDialog"});
  EXPECT_EQ(verticesOf(*layer), std::vector<osg::Vec3>{osg::Vec3(1, 0, 0)});

  // As the dialog starts: 0 degrees about x for the current layer.
  prompts.answerDialog<RotationRequest>([](RotationRequest& request) {
    EXPECT_EQ(request.angleDeg, 0);
    EXPECT_EQ(request.axis, RotationRequest::XAxis);
    EXPECT_EQ(request.target, RotationRequest::CurrentLayer);
    request.angleDeg = 90;
    request.axis = RotationRequest::ZAxis;
    return true;
  });
  g->openTransformDialog();
  // A 90 degree right-handed turn about z takes (1, 0, 0) to (0, 1, 0). The float result is held
  // to 1e-6.
  EXPECT_LT((verticesOf(*layer).at(0) - osg::Vec3(0, 1, 0)).length(), 1e-6);

  // The scene: 90 degrees about y turns (0, 0, 1) into (1, 0, 0).
  const std::shared_ptr<Batch> batch = useLabelledBatch({{0, 0, 1}, {0, 1, 0}, {2, 0, 0}});
  prompts.answerDialog<RotationRequest>([](RotationRequest& request) {
    request.angleDeg = 90;
    request.axis = RotationRequest::YAxis;
    request.target = RotationRequest::CurrentScene;
    return true;
  });
  g->openTransformDialog();
  const std::vector<Eigen::Vector3d> turned = tiePointsOf(*batch);
  // About y, x' = z and z' = -x: (0, 1, 0) lies on the axis and stays, and (2, 0, 0) goes to (0,
  // 0, -2).
  const Eigen::Vector3d expected[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -2}};
  for (size_t i = 0; i < 3; ++i) EXPECT_LT((turned[i] - expected[i]).norm(), 1e-12) << i;
}

TEST_F(GlobalsSceneAlignment, ScaleAndTranslationOfTheBatch) {
  // Without a batch: no form.
  g->scaleCurrentBatch();
  g->translateCurrentBatch();
  EXPECT_TRUE(prompts.forms.empty());

  const std::vector<Eigen::Vector3d> points{{1, 2, 3}, {4, 5, 6}};
  const std::shared_ptr<Batch> batch = useLabelledBatch(points);
  // Each result layer holds one distinct vertex, so the translation can be seen to reach all
  // three.
  batch->denseLayer = makeCloud({{1, 2, 3}}, "dense");
  batch->mHeightGridLayer = makeCloud({{4, 5, 6}}, "grid");
  batch->mFinalMeshLayer = makeCloud({{7, 8, 9}}, "mesh");

  // Scale 1 accepted: the identity, the batch still logs its steps.
  prompts.acceptForm();
  log.clear();
  g->scaleCurrentBatch();
  ASSERT_EQ(prompts.forms.size(), 1u);
  EXPECT_EQ(prompts.forms[0].title(), "Scale scene");
  EXPECT_FALSE(prompts.forms[0].onMainWindow());
  ASSERT_EQ(prompts.forms[0].rows().size(), 1u);
  EXPECT_EQ(prompts.forms[0].rows()[0].name, "Scale");
  EXPECT_EQ(prompts.forms[0].rows()[0].doubleValue, 1.0);
  EXPECT_TRUE(log.contains("INFO - Apply transform to Scene"));
  // Scale 1 leaves the tie points exactly equal even though the batch logs that it applied a
  // transform.
  EXPECT_EQ(tiePointsOf(*batch), points);

  // Translated by 10 along x: the scene and the three result layers.
  prompts.answerForm([](PromptForm& form) {
    // Only the x row is changed. Rows y and z keep their defaults, and the results show they leave
    // y and z as they were.
    form.findRow(PromptForm::RowKind::Double, "x")->doubleValue = 10;
    return true;
  });
  g->translateCurrentBatch();
  ASSERT_EQ(prompts.forms.size(), 2u);
  EXPECT_EQ(prompts.forms[1].title(), "Translate scene");
  std::vector<QString> rows;
  for (const PromptForm::Row& row : prompts.forms[1].rows()) rows.push_back(row.name);
  EXPECT_EQ(rows, (std::vector<QString>{"x", "y", "z"}));
  // Every point moves by exactly 10 along x, for example (1, 2, 3) to (11, 2, 3), and the mesh
  // vertex (7, 8, 9) to (17, 8, 9).
  EXPECT_EQ(tiePointsOf(*batch), (std::vector<Eigen::Vector3d>{{11, 2, 3}, {14, 5, 6}}));
  EXPECT_EQ(verticesOf(*batch->denseLayer), std::vector<osg::Vec3>{osg::Vec3(11, 2, 3)});
  EXPECT_EQ(verticesOf(*batch->mHeightGridLayer), std::vector<osg::Vec3>{osg::Vec3(14, 5, 6)});
  EXPECT_EQ(verticesOf(*batch->mFinalMeshLayer), std::vector<osg::Vec3>{osg::Vec3(17, 8, 9)});

  // Cancelled: nothing moves. While a step runs: refused, no form.
  prompts.cancelForm();
  g->scaleCurrentBatch();
  EXPECT_EQ(tiePointsOf(*batch), (std::vector<Eigen::Vector3d>{{11, 2, 3}, {14, 5, 6}}));
  holdProcess();
  log.clear();
  g->translateCurrentBatch();
  // The count stays at three, the cancelled scale form being the third, so the refused translation
  // opened no form.
  EXPECT_EQ(prompts.forms.size(), 3u);
  EXPECT_EQ(log.lines(), QStringList{kRefusal});
}

TEST_F(GlobalsSceneAlignment, LabelsBecomeControlPoints) {
  g->addLabelsToControlPoints();
  EXPECT_EQ(log.lines(), QStringList{"ERROR - Need a batch"});

  // A batch without a labelled current layer gives the second refusal.
  const std::shared_ptr<Batch> batch = makeCurrent(std::make_shared<Batch>());
  const auto layer = makeCloud({{1, 2, 3}, {4, 5, 6}}, "labelled");
  makeCurrentLayer(layer);
  log.clear();
  g->addLabelsToControlPoints();
  EXPECT_EQ(log.lines(), QStringList{"INFO - Layer has no labels"});

  // Control points are stored in world coordinates, which means layer position plus global offset.
  g->setGlobalOffset(Eigen::Vector3d(1000, 2000, 0));
  layer->addLabel(VertexLabel(1, "B"));
  layer->addLabel(VertexLabel(7, "beyond"));  // no such vertex
  layer->addLabel(VertexLabel(0, "A"));
  g->addLabelsToControlPoints();
  ASSERT_TRUE(batch->groundControl);
  const std::vector<GroundControlPoint>& points = batch->groundControl->points;
  // The label on vertex 7 is skipped, and the others keep their insertion order: "B" before "A".
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].name, "B");
  EXPECT_EQ(points[1].name, "A");
  // "B" is on vertex 1, at (4, 5, 6), so its world position is (1004, 2005, 6). The float
  // coordinates are exact, so equality holds.
  const Eigen::Vector3d worldB = Eigen::Vector3d(1000, 2000, 0) + doublePoint(verticesOf(*layer)[1]);
  EXPECT_EQ(points[0].position, worldB);
}

TEST_F(GlobalsSceneAlignment, SelectedVertexBecomesANamedControlPoint) {
  const std::shared_ptr<Batch> batch = makeCurrent(std::make_shared<Batch>());
  const auto layer = makeCloud({{1, 2, 3}, {4, 5, 6}}, "picked");
  makeCurrentLayer(layer);

  // Two selected vertices, and a hidden layer: no dialog.
  layer->setSelection({true, true});
  g->makeGCPFromSelectedPoint();
  layer->setSelection({false, true});
  layer->setVisible(false);
  g->makeGCPFromSelectedPoint();
  EXPECT_TRUE(prompts.textRequests.empty());
  layer->setVisible(true);

  // An empty name adds nothing.
  prompts.answerText("");
  g->makeGCPFromSelectedPoint();
  ASSERT_EQ(prompts.textRequests.size(), 1u);
  EXPECT_EQ(prompts.textRequests[0].title, "Grond Control Point Name");
  EXPECT_EQ(prompts.textRequests[0].label, "Name");
  EXPECT_EQ(prompts.textRequests[0].text, "");
  EXPECT_TRUE(!batch->groundControl || batch->groundControl->points.empty());

  prompts.answerText("G7");
  g->makeGCPFromSelectedPoint();
  ASSERT_TRUE(batch->groundControl);
  ASSERT_EQ(batch->groundControl->points.size(), 1u);
  EXPECT_EQ(batch->groundControl->points[0].name, "G7");
  // The selected vertex is index 1, at (4, 5, 6), shifted by the current global offset.
  EXPECT_EQ(batch->groundControl->points[0].position, Eigen::Vector3d(4, 5, 6) + g->getGlobalOffset());
  EXPECT_TRUE(log.containsPart("INFO - GCP added: G7 : "));

  // The same name again is refused by the batch.
  prompts.answerText("G7");
  // The duplicate name is refused by the batch, so the count stays at one.
  g->makeGCPFromSelectedPoint();
  EXPECT_EQ(batch->groundControl->points.size(), 1u);
  EXPECT_TRUE(log.contains("ERROR - Ground Control Point name already exists: G7. Point not added."));
}
