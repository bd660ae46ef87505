// The project folder's layout, its step markers, the project file, the log
// file and the stored locations of result files.

#include "batch/Batch.h"

#include "batch/BatchHost.h"
#include "batch/OrthoImageType.h"
#include "batch/ProductRecords.h"
#include "camera/ProjectionFile.h"
#include "core/FileUtils.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/MadeFrom.h"
#include "core/PlainName.h"
#include "core/StringConversions.h"
#include "products/CombineOrthos.h"
#include "scene/Scene.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const BPath pointCloudsAndMeshes = "PointCloudsAndMeshes";
const BPath defaultDenseFile = pointCloudsAndMeshes / "DensePointCloud.ply";
const BPath defaultGridFile = pointCloudsAndMeshes / "GridPointCloud.ply";
const BPath defaultMeshFile = pointCloudsAndMeshes / "FinalMesh.ply";

// Log file names tried within one second before the last is used anyway.
constexpr int kMaxLogFilesPerSecond = 1000;

BPath toPath(const QString& text) { return BPath(text.toStdString()); }

// `value` (absolute, or relative to the project folder) names something
// inside the project folder. A batch not yet placed takes relative values
// that do not climb out.
bool staysInProject(const BPath& projectFolder, const BPath& value) {
  if (!projectFolder.empty()) return isInsideFolder(projectFolder, resolvePath(projectFolder, value));
  if (!value.is_relative()) return false;
  const BPath normal = value.lexically_normal();
  for (const BPath& component : normal) {
    if (component == "..") return false;  // normalised, ".." can only lead
    if (!component.empty() && component != ".") return true;
  }
  return false;
}

// A results name that must stay one plain name inside its folder.
QString plainNameOr(const QString& value, const QString& defaultValue, const char* key) {
  if (!value.isEmpty() && isPlainName(value.toStdString())) return value;
  LOG_WARN("The option " << key << " \"" << value.toStdString() << "\" is not a plain name, using \""
                         << defaultValue.toStdString() << "\"");
  return defaultValue;
}

}  // namespace

// --- Folders ----------------------------------------------------------------------

BPath Batch::getImagesFolder() const { return resolvePath(projectFolder, options.input.image_folder); }
BPath Batch::getImageThumbnailsFolder() const { return resolvePath(projectFolder, "imageThumbnails"); }
BPath Batch::getDataFolder() const { return resolvePath(projectFolder, "data"); }
BPath Batch::getTempFolder() const { return resolvePath(projectFolder, "temp"); }
BPath Batch::getFeaturesFolder() const { return resolvePath(projectFolder, "features"); }
BPath Batch::getMatchesFolder() const { return resolvePath(projectFolder, "matches"); }
BPath Batch::getUndistortedFolder() const { return resolvePath(projectFolder, "undistorted"); }
BPath Batch::getMvsFolder() const { return resolvePath(projectFolder, "mvs"); }
BPath Batch::getOrthoBitsFolder() const { return resolvePath(projectFolder, "orthoBits"); }
BPath Batch::getResultsFolder() const { return resolvePath(projectFolder, "results"); }
BPath Batch::getLogsFolder() const { return resolvePath(projectFolder, "Logs"); }
BPath Batch::getPointCloudsAndMeshesFolder() const { return resolvePath(projectFolder, pointCloudsAndMeshes); }

// --- Files ----------------------------------------------------------------------------

BPath Batch::getSceneFile() const { return getDataFolder() / "Scene.MivuScene"; }
BPath Batch::getOriginalSceneFile() const { return getDataFolder() / "SceneOriginal.MivuScene"; }
BPath Batch::getImageListFile() const { return getDataFolder() / "imageList.txt"; }

BPath Batch::resultFile(const BPath& value, const BPath& defaultValue, const char* key) const {
  if (staysInProject(projectFolder, value)) return resolvePath(projectFolder, value);
  LOG_WARN("The option " << key << " " << quotedPathForLog(value) << " lies outside the project folder, using "
                         << quotedPathForLog(defaultValue));
  return resolvePath(projectFolder, defaultValue);
}

BPath Batch::getDensePointCloudFile() const {
  if (!options.mvs.FinishedDensePointCloudFile.empty())
    return resultFile(options.mvs.FinishedDensePointCloudFile, defaultDenseFile, "FinishedDensePointCloudFile");
  return getDenseRunFile();
}
BPath Batch::getDenseRunFile() const {
  return resultFile(options.mvs.DensePointCloudFile, defaultDenseFile, "DensePointCloudFile");
}
BPath Batch::getGridPointCloudFile() const {
  return resultFile(options.mvs.GridPointCloudFile, defaultGridFile, "GridPointCloudFile");
}
BPath Batch::getFinalMeshFile() const {
  return resultFile(options.mvs.FinalMeshFile, defaultMeshFile, "FinalMeshFile");
}

BPath Batch::getOutputFolderName() const {
  return toPath(plainNameOr(QString::fromStdString(options.output.currentOutputFolderName.string()), "Color",
                            "currentOutputFolderName"));
}
QString Batch::getSummaryName() const {
  return plainNameOr(options.output.currentSummaryName, "Summary_Color", "currentSummaryName");
}
QString Batch::getMosaicName() const {
  return plainNameOr(options.output.currentMosaicName, "Mosaic_Color", "currentMosaicName");
}

BPath Batch::getResultsOutputFolder() const { return getResultsFolder() / getOutputFolderName(); }

// --- Existence and markers ------------------------------------------------------

bool Batch::featuresFolderExists() const { return isExistingFolder(getFeaturesFolder()); }
bool Batch::undistortedFolderExists() const { return isExistingFolder(getUndistortedFolder()); }
bool Batch::densePointCloudFileExists() const { return entryExists(getDensePointCloudFile()); }
bool Batch::gridPointCloudFileExists() const { return entryExists(getGridPointCloudFile()); }
bool Batch::finalMeshFileExists() const { return entryExists(getFinalMeshFile()); }

int Batch::getDenseStage() const {
  // A cloud of an earlier scene is made again: the dense step comes next.
  if (densePointCloudFileExists() && densePointCloudChanges().empty()) return 4;
  if (isStructureFromMotionUnfinished()) return 2;
  return scene->tiePoints().empty() ? 1 : 3;
}

bool Batch::isFeatureDetectionDone() const { return entryExists(getFeaturesFolder() / "FeaturesDone.txt"); }

bool Batch::isFeatureMatchingDone() const {
  const BPath matches = getMatchesFolder();
  return entryExists(matches / "FeatureSummary.MivuSummary") || entryExists(matches / "FeatureSummary2.txt");
}

bool Batch::isUndistortionDone() const {
  if (!entryExists(getUndistortedFolder() / "UndistortionDone.txt")) return false;
  // A photo or mask deleted since is made by the step: it is not done.
  if (!missingUndistortedFiles().empty()) return false;
  // Photos undistorted before records were kept are taken as they are.
  const std::optional<MadeFrom> record = readMadeFrom(getUndistortionRecordFile());
  return !scene || !record || changedInputs(*record, undistortionInputs()).empty();
}

bool Batch::isCombineOrthosDone() const {
  // An image type the scene does not have has no tiles (its name would be
  // another type's), nor has one without a placed photo: the steps refuse both.
  if (!sceneHasPlacedPhotoOfType(*scene, options.output.currentRenderType)) return false;
  if (!entryExists(getResultsOutputFolder() / "ResultsDone.txt") || !tilesRecordIsCurrent(*this)) return false;
  return !options.output.do_summary_ortho || isSummaryOrthoDone();
}

bool Batch::isSummaryOrthoDone() const {
  // The summary is one block of the combination: finished with its image.
  const BPath summary = getSummaryOrthoFile();
  ProcessOrthoTileData block;
  block.folder = summary.parent_path();
  block.name = pathToString(summary.stem());
  if (!entryExists(summary) || !entryExists(orthoBlockDoneMarker(block))) return false;
  const std::optional<MadeFrom> record = readMadeFrom(summaryRecordFile(*this));
  return record ? *record == summaryMadeFrom(*this) : unrecordedSummaryIsCurrent(*this);
}

std::vector<BPath> Batch::mosaicFiles() const {
  const BPath mosaic = getMosaicFile();
  std::vector<BPath> files{mosaic, BPath(mosaic).replace_extension(".tfw"), BPath(mosaic).replace_extension(".txt")};
  if (!getSpatialReferenceWkt().empty()) {
    files.push_back(BPath(mosaic).replace_extension(".prj"));
    files.push_back(gdalAuxFilePath(mosaic));
  }
  return files;
}

bool Batch::isMosaicDone() const {
  if (!isCombineOrthosDone()) return false;
  // Made from today's tiles and options, and finished (an unfinished run's
  // record holds one input more): every file there is enough, whatever
  // their times (a copy of the project need not keep them).
  if (const std::optional<MadeFrom> record = readMadeFrom(mosaicRecordFile(*this))) {
    if (!(*record == mosaicMadeFrom(*this))) return false;
    for (const BPath& file : mosaicFiles())
      if (!entryExists(file)) return false;
    return true;
  }
  // A mosaic without a record was made before records were kept: its files
  // are those of today's tiles when none is older than them.
  std::error_code error;
  const auto timeOf = [&error](const BPath& file) { return std::filesystem::last_write_time(file, error); };
  const std::filesystem::file_time_type tiles = timeOf(getResultsOutputFolder() / "ResultsDone.txt");
  if (error) return false;
  for (const BPath& file : mosaicFiles()) {
    const std::filesystem::file_time_type written = timeOf(file);
    if (error || written < tiles) return false;
  }
  return true;
}

// --- Project file and log file --------------------------------------------------

bool Batch::saveProjectFile(std::string* whyFailed) {
  return options.saveYaml(projectFolder / "Project.pelimbra", whyFailed);
}

bool Batch::saveProjectFileAs(const BPath& path, std::string* whyFailed) { return options.saveYaml(path, whyFailed); }

bool Batch::startLogFile() { return startLogFile(QDateTime::currentDateTime()); }

bool Batch::startLogFile(const QDateTime& now, const QStringList& openingLines) {
  const BPath logs = getLogsFolder();
  if (!ensureDirectoryExists(logs)) LOG_ERROR("Can not create the log folder " << quotedPathForLog(logs));
  // One file per opening: a name another opening took within the same
  // second (another run on the project, or this one reopened) gets the
  // next number. The file is made exclusively, so that two runs started
  // together never share one.
  const QString stamp = now.toString("yyyy-MM-dd_hh.mm.ss");
  QString fileName;
  for (int n = 1;; ++n) {
    fileName = n == 1 ? QString("Log_%1.txt").arg(stamp) : QString("Log_%1_%2.txt").arg(stamp).arg(n);
    QFile out(pathToQString(logs / toPath(fileName)));
    if (out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text)) {
      if (!openingLines.isEmpty()) out.write((openingLines.join("\n") + "\n").toUtf8());
      break;
    }
    // Anything but a taken name (no folder, no right to write) is the sink's
    // to find when it opens the file.
    if (!out.exists() || n >= kMaxLogFilesPerSecond) break;
  }
  const BPath file = logs / toPath(fileName);
  LOG_INFO("Logging to file: " << fileName.toStdString());
  batchHost().setCurrentLogFile(file);
  return true;
}

// --- Stored locations -------------------------------------------------------------

void Batch::setImagesFolder(const BPath& folder) {
  options.input.image_folder = relativePath(projectFolder, folder, false);
}

BPath Batch::storedResultFile(const BPath& file, const BPath& defaultValue, const char* key) const {
  if (staysInProject(projectFolder, file)) return relativePath(projectFolder, resolvePath(projectFolder, file), false);
  LOG_WARN("The option " << key << " can not hold " << quotedPathForLog(file)
                         << ", which lies outside the project folder, using " << quotedPathForLog(defaultValue));
  return defaultValue;
}

void Batch::setDensePointCloudFile(const BPath& file) {
  MvsOptions& mvs = options.mvs;
  if (!mvs.FinishedDensePointCloudFile.empty())
    mvs.FinishedDensePointCloudFile = storedResultFile(file, defaultDenseFile, "FinishedDensePointCloudFile");
  else
    mvs.DensePointCloudFile = storedResultFile(file, defaultDenseFile, "DensePointCloudFile");
}

void Batch::startDenseRun(const BPath& file) {
  MvsOptions& mvs = options.mvs;
  const BPath finished = getDensePointCloudFile();
  mvs.DensePointCloudFile = storedResultFile(file, defaultDenseFile, "DensePointCloudFile");
  mvs.FinishedDensePointCloudFile.clear();
  if (!isSamePath(getDenseRunFile(), finished))
    mvs.FinishedDensePointCloudFile = storedResultFile(finished, defaultDenseFile, "FinishedDensePointCloudFile");
}

void Batch::endDenseRun(const std::optional<BPath>& written) {
  MvsOptions& mvs = options.mvs;
  if (written)
    mvs.DensePointCloudFile = storedResultFile(*written, defaultDenseFile, "DensePointCloudFile");
  else if (!mvs.FinishedDensePointCloudFile.empty())
    mvs.DensePointCloudFile = mvs.FinishedDensePointCloudFile;
  mvs.FinishedDensePointCloudFile.clear();
}
void Batch::setGridPointCloudFile(const BPath& file) {
  options.mvs.GridPointCloudFile = storedResultFile(file, defaultGridFile, "GridPointCloudFile");
}
void Batch::setFinalMeshFile(const BPath& file) {
  options.mvs.FinalMeshFile = storedResultFile(file, defaultMeshFile, "FinalMeshFile");
}

// --- Point-cloud file names ----------------------------------------------------------

BPath Batch::getPointCloudsAndMeshesFile(const QString& name, const QString& extension) const {
  const int dot = name.lastIndexOf('.');
  const QString stem = dot < 0 ? name : name.left(dot);
  return getPointCloudsAndMeshesFolder() / toPath(stem + extension);
}

QString Batch::getUniquePointCloudName(const QString& name, const QString& extension) const {
  QString candidate = name;
  for (int n = 2; entryExists(getPointCloudsAndMeshesFile(candidate, extension)); ++n)
    candidate = QString("%1_%2").arg(name).arg(n);
  return candidate;
}
