// Ground classification of a point layer through the classifier program
// "lasground": the options form, the exchange of LAS files and the mapping
// of the classes back onto this layer's vertices.
#include "pointcloud/LayerPointCloud.h"

#include "core/CommandRunner.h"
#include "core/DynamicTypes.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ParallelFor.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "layers/FixedRadiusSearch2d.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/LasFile.h"
#include "pointcloud/LasFormat.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>

namespace {

// Distance in layer units within which a classified point counts as the same vertex; a vertex with
// nothing this close stays unmapped.
constexpr float correspondenceRadius = 0.1f;
// LAS class code 2 ("ground" in lasClassNames); vertices that receive it are added to the
// selection.
constexpr unsigned char groundClass = 2;

}  // namespace

// Turns the form's answers into lasground options. Step index 1, search index 2 and 10 cm give "
// -town -stddev 10", because "Default" adds no option.
void LayerPointCloud::classifyGround() {
  LOG_INFO("Classifying ground");
  const QStringList steps = {"5 (rural)", "10 (town)", "25 (city)", "50 (metro)"};
  const QStringList stepOptions = {"", " -town", " -city", " -metro"};
  const QStringList searches = {"Very steep (extra_fine)", "Steep (fine)", "Default", "Flat (coarse)",
                                "Very flat (extra_coarse)"};
  const QStringList searchOptions = {" -extra_fine", " -fine", "", " -coarse", " -extra_coarse"};
  double stdDevCm = 10;
  PromptForm form("Classify Ground");
  form.addComboBox("Step size", steps, 0);
  form.addComboBox("Initial search", searches, 2);
  form.addDouble("StdDev (cm)", &stdDevCm);
  form.addText("Extra parameters", "");
  if (!promptService().askForm(form)) return;

  QString options;
  const int step = form.getComboBoxIndex("Step size");
  const int search = form.getComboBoxIndex("Initial search");
  // An index outside a list, such as -1 when nothing is chosen, adds no option.
  if (step >= 0 && step < stepOptions.size()) options += stepOptions[step];
  if (search >= 0 && search < searchOptions.size()) options += searchOptions[search];
  options += QString(" -stddev %1").arg(stdDevCm);
  const QString extra = form.getText("Extra parameters");
  if (!extra.isEmpty()) options += " " + extra;
  classifyGround(options);
}

// Writes the layer to input.las in a temporary folder, runs lasground to produce output.las, reads
// it back and copies each class onto the layer vertex within correspondenceRadius. The folder and
// its files are removed when `folder` goes out of scope.
void LayerPointCloud::classifyGround(QString parameters) {
  // A new private folder per run: no other user can plant or read the files.
  const QString folderTemplate = QDir::tempPath() + "/PelimbraGround-XXXXXX";
  QTemporaryDir folder(folderTemplate);
  if (!folder.isValid()) {
    LOG_ERROR("Creating folder " << quotedPathForLog(BPath(folderTemplate.toStdString())));
    return;
  }
  const BPath folderPath(folder.path().toStdString());
  const BPath input = folderPath / "input.las";
  const BPath output = folderPath / "output.las";

  // Written in world coordinates when a world offset is set.
  const Eigen::Vector3d offset = globalOffsetOrZero();
  const bool wasModified = modified;
  const bool saved = saveLas(input, &offset, true);
  modified = wasModified;  // a temporary file is no save of the layer
  if (!saved) {
    LOG_ERROR("Saving lasFilename");
    return;
  }

  const BPath binFolder = layerModelHost().binFolder();
  // An empty bin folder leaves the bare program name.
  std::vector<std::string> command = {pathToString(binFolder.empty() ? BPath("lasground") : binFolder / "lasground"),
                                      "-i", pathToString(input), "-o", pathToString(output)};
  // splitCommand honours quotes, so a quoted extra parameter containing spaces stays one argument.
  for (const QString& argument : QProcess::splitCommand(parameters)) command.push_back(argument.toStdString());
  const int status = runCommandPiped(command);
  // This overload of is_regular_file reports failure as false instead of throwing.
  std::error_code noThrow;
  // A zero exit status without an output file still counts as failure.
  if (status != 0 || !std::filesystem::is_regular_file(output, noThrow)) {
    LOG_ERROR("Running lasground.exe to convert " << quotedPathForLog(input) << " to " << quotedPathForLog(output));
    return;
  }

  LasHeaderInfo header;
  LasPoints classified;
  if (!readLasData(output, header, classified)) return;
  // Back in layer coordinates: the file holds the written coordinates.
  const size_t n = classified.size();
  // Subtracting the same offset used for saving puts these points in the layer's frame, so the
  // nearest-point search compares like with like.
  osg::ref_ptr<osg::Vec3Array> classifiedVertices = new osg::Vec3Array(n);
  for (size_t i = 0; i < n; ++i)
    for (int axis = 0; axis < 3; ++axis)
      (*classifiedVertices)[i][axis] = static_cast<float>(classified.xyz[3 * i + axis] - offset[axis]);

  std::vector<unsigned char>* classes = getOrCreateUInt8Attribute("Class");
  if (!classes) {
    LOG_ERROR("Can not create Class info");
    return;
  }
  const osg::Vec3Array* vertices = getVertices();
  // The classifier must return exactly as many points as were written; any other count stops
  // before anything changes.
  if (!vertices || vertices->size() != n) {
    LOG_ERROR("New layer is not the same size");
    return;
  }
  if (classes->size() != vertices->size() || classified.classes.size() != n) {
    LOG_ERROR("Class vectors are not the same size");
    return;
  }

  std::vector<int32_t> map;
  findCorrespondingVertices(vertices, classifiedVertices.get(), map);
  size_t notMapped = 0;
  bool changed = false;
  for (size_t i = 0; i < map.size(); ++i) {
    if (map[i] < 0) {
      ++notMapped;
      continue;
    }
    const unsigned char code = classified.classes[size_t(map[i])];
    // Tracked so the layer is marked modified only when at least one class really changes.
    changed = changed || (*classes)[i] != code;
    (*classes)[i] = code;
    // Ground points are added to the selection, and no point is removed from it; the size test
    // covers a selection shorter than the vertex array.
    if (code == groundClass && i < selection.size()) selection[i] = true;
  }
  if (changed) modified = true;
  LOG_INFO("Points not mapped " << notMapped);
  updateDisplayedColors();
}

// Builds a 2D grid over the classified points and, in parallel ranges, stores for each layer
// vertex the index of the nearest classified point within the radius, or -1. Each range writes
// only its own entries of `map`. If either array is null or the grid cannot be built, every entry
// stays -1.
void LayerPointCloud::findCorrespondingVertices(const osg::Vec3Array* vertices, const osg::Vec3Array* classified,
                                                std::vector<int32_t>& map) const {
  LOG_INFO("Finding corresponding vertices");
  map.assign(vertices ? vertices->size() : 0, -1);
  FixedRadiusSearch2d grid;
  if (vertices && classified && grid.build(classified, correspondenceRadius)) {
    parallelForRange(0, int(map.size()), [&](int begin, int end) {
      for (int i = begin; i < end; ++i) map[size_t(i)] = grid.findNearest((*vertices)[size_t(i)], correspondenceRadius);
    });
  }
  LOG_INFO("Finding corresponding vertices - Done");
}

// Returns the existing byte attribute, or null when the name already holds an attribute of another
// kind; otherwise it adds a new dynamic vector and returns it.
std::vector<unsigned char>* LayerPointCloud::getOrCreateUInt8Attribute(const std::string& name) {
  if (std::vector<unsigned char>* values = getVertexAttributeVector(name)) return values;
  if (getVertexAttributes().entries().count(name)) return nullptr;  // the name holds another kind of attribute
  addVertexAttribute(name, MyDynamicTypes::makeDynamicVector());
  return getVertexAttributeVector(name);
}
