// The main window's GPS and photo utilities: GPS tables and layers from the
// photos' EXIF data, the photos' capture times, raw GPS receiver logs and
// MicroPilot logs converted, ".line" files copied as ".xyz", and the
// flight-planning calculator. None needs a batch; none changes one.
#include "app/MainWindow.h"

#include "app/ShellDialogRequests.h"
#include "app/ShellExtensions.h"
#include "camera/ExifReader.h"
#include "camera/ExifValues.h"
#include "controller/Globals.h"
#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "georef/GpsArray.h"
#include "georef/MicroPilotLog.h"
#include "georef/NavigationLogGps.h"
#include "layers/results/LayerCameraCloud.h"

#include <QDir>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

// Converts each name in the order given. An empty list gives an empty vector, which callers take
// to mean that nothing was chosen.
std::vector<BPath> toPaths(const QStringList& files) {
  std::vector<BPath> paths;
  paths.reserve(static_cast<size_t>(files.size()));
  for (const QString& file : files) paths.push_back(qStringToPath(file));
  return paths;
}

// The chosen photos of an open-files dialog (none: cancelled).
std::vector<BPath> askSeveralFiles(const QString& caption, const QString& startPath, const QStringList& filters) {
  PromptService::OpenFileRequest request;
  request.caption = caption;
  request.startPath = startPath;
  request.filters = filters;
  return toPaths(promptService().askOpenFileNames(request));
}

// A dialog that answers with an empty name is treated like a cancel, so callers get nullopt in
// both cases and need only one check.
std::optional<QString> askOneFile(const QString& caption, const QString& startPath, const QStringList& filters) {
  PromptService::OpenFileRequest request;
  request.caption = caption;
  request.startPath = startPath;
  request.filters = filters;
  std::optional<QString> path = promptService().askOpenFileName(request);
  if (path && path->isEmpty()) return std::nullopt;
  return path;
}

// Only a non-empty answer is converted to a path. A cancel or an empty name gives nullopt, and the
// caller stops.
std::optional<BPath> askOutputFile(const QString& caption, const QString& startPath, const QStringList& filters) {
  SaveFileRequest request;
  request.caption = caption;
  request.startPath = startPath;
  request.filters = filters;
  std::optional<SaveFileAnswer> answer = promptService().askSaveFileName(request);
  if (!answer || answer->path.isEmpty()) return std::nullopt;
  return qStringToPath(answer->path);
}

// The base accuracy of the raw-log conversions; nothing when cancelled.
std::optional<double> askBaseGpsAccuracy() {
  // The number starts at 10 meters and may range from 0 to the largest 32-bit int, with three
  // decimals. A cancel gives nullopt, and the conversion still runs without a base accuracy.
  NumberRequest request;
  request.title = QStringLiteral("Enter Base GPS accuracy");
  request.label = QStringLiteral("Base GPS accuracy (meters):");
  request.value = 10;
  request.minimum = 0;
  request.maximum = 2147483647;
  request.decimals = 3;
  return promptService().askNumber(request);
}

// Converts through the registered raw-log converter; ERROR and false while
// none is registered.
bool convertRawLog(const BPath& input, const BPath& output, const std::optional<double>& accuracy,
                   const std::string& frameName) {
  // The converter is looked up on each call, so one registered after start-up is used.
  const auto& convert = shellExtensions().convertRawGpsLog;
  if (!convert) {
    LOG_ERROR("Raw GPS log conversion not available");
    return false;
  }
  // The pointer refers to the optional's own value and is valid only during this call. It is
  // nullptr when the accuracy dialog was cancelled.
  return convert(input, output, accuracy ? &*accuracy : nullptr, frameName);
}

// Lowercases the extension, dot included, before comparing it. For example, "a.JPG" gives ".jpg"
// and matches. A file without an extension gives an empty text, which matches none of the callers'
// lists.
bool hasExtensionIgnoringCase(const BPath& file, std::initializer_list<const char*> extensions) {
  const std::string extension = boost::algorithm::to_lower_copy(file.extension().string());
  for (const char* wanted : extensions)
    if (extension == wanted) return true;
  return false;
}

}  // namespace

// Loads GPS positions from the EXIF data of every given photo and fails with an ERROR when none is
// found. The watch is made inside the if so it covers the save, and writeFailureReason can add why
// the CSV could not be written.
bool MainWindow::extractGPS(std::vector<BPath> photos, BPath output, std::string frameName) {
  (void)frameName;  // the table holds geodetic values only
  GpsArray gps;
  if (!gps.loadFromExif(photos)) {
    LOG_ERROR("No GPS data found in image Exif data");
    return false;
  }
  if (const FileWriteFailureWatch watch; !gps.saveExifGpsCsv(output)) {
    LOG_ERROR("Can not write file: " << quotedPathForLog(output) << writeFailureReason(watch, output));
    return false;
  }
  return true;
}

// Forwards an empty frame name, which the three-argument overload ignores anyway.
bool MainWindow::extractGPS(std::vector<BPath> photos, BPath output) {
  return extractGPS(std::move(photos), std::move(output), std::string());
}

void MainWindow::extractGPS() {
  const std::vector<BPath> photos =
      askSeveralFiles(QStringLiteral("Select Photos with GPS in Exif data"), pathToQString(getGlobals()->lastFolder),
                {QStringLiteral("Jpeg (*.jpg *.jpeg)"), QStringLiteral("Tif (*.tif *.tiff)")});
  // An empty selection is a cancel. The output dialog then opens in the first photo's folder.
  if (photos.empty()) return;
  const std::optional<BPath> output =
      askOutputFile(QStringLiteral("Select GPS output file"), pathToQString(photos.front().parent_path()),
                    {QStringLiteral("CSV file (*.csv)"), QStringLiteral("Text file (*.txt)"),
                     QStringLiteral("All files (*.*)")});
  if (!output) return;
  // The result is dropped because the callee has already logged any failure.
  extractGPS(photos, *output, std::string());
}

void MainWindow::importGPSfromExif() {
  const std::vector<BPath> photos = askSeveralFiles(QStringLiteral("Select Photos with GPS in Exif data"),
                                              QDir::currentPath(), {QStringLiteral("Jpeg (*.jpg *.jpeg)")});
  if (photos.empty()) return;
  auto log = std::make_shared<NavigationLogGps>();
  // The photo names go in the dialog's order. Without any GPS position in them, no layer is made.
  if (!log->readFromExif(photos, std::string(), true)) {
    LOG_ERROR("No GPS data found in image Exif data");
    return;
  }
  Globals* globals = getGlobals();
  // Only the first import with no offset set fixes the scene origin, at the log's mean position.
  // Later imports keep that origin, and the offset is in place before the layer is created.
  if (!globals->hasGlobalOffset()) globals->setGlobalOffset(log->meanPosition());
  std::shared_ptr<LayerCameraCloud> layer =
      globals->createCameraCloudLayer(QStringLiteral("GPS layer"), /*editable=*/true, /*addToScene=*/true);
  layer->setLayerGpsArray(log);
}

void MainWindow::extractTimeStamps() {
  using boost::posix_time::ptime;
  const std::vector<BPath> photos =
      askSeveralFiles(QStringLiteral("Select Photos"), QDir::currentPath(), {QStringLiteral("Jpeg (*.jpg *.jpeg)")});
  // Starts as not-a-date-time, so an unreadable first photo still leaves a defined value.
  ptime previous(boost::posix_time::not_a_date_time);
  for (size_t i = 0; i < photos.size(); ++i) {
    const BPath& photo = photos[i];
    ptime stamp(boost::posix_time::not_a_date_time);
    ExifReader exif(photo);
    // An unreadable file or a missing date leaves the stamp as not-a-date-time. Boost then makes
    // any difference with it not-a-date-time too, and the loop logs that rather than stopping.
    if (!exif.isValid()) {
      LOG_WARN("Can not read Exif data from " << quotedPathForLog(photo));
    } else if (!getExifDateTime(exif, stamp)) {
      stamp = ptime(boost::posix_time::not_a_date_time);
    }
    // The first photo has no predecessor, so only later photos log a difference from the one
    // before.
    if (i > 0) LOG_INFO("diff: " << boost::posix_time::to_simple_string(stamp - previous));
    LOG_INFO(quotedPathForLog(photo) << " " << boost::posix_time::to_simple_string(stamp));
    previous = stamp;
  }
}

void MainWindow::batchExtractGPS() {
  FolderRequest request;
  request.caption = QStringLiteral("Select base folder of Photos with GPS in Exif data");
  request.startFolder = QDir::currentPath();
  const std::optional<QString> chosen = promptService().askExistingFolder(request);
  if (!chosen || chosen->isEmpty()) return;
  const BPath base = qStringToPath(*chosen);
  LOG_INFO("Base folder: " << quotedPathForLog(base));

  // The names are relative and are joined to the base folder in the loop.
  const std::vector<BPath> subfolders = listSubfolders(base);
  if (subfolders.empty()) return;
  // Asked once for all folders. A cancel gives an empty frame name.
  const std::string frameName = promptService().askCoordinateFrameName().value_or(std::string());

  for (const BPath& name : subfolders) {
    const BPath folder = base / name;
    std::error_code error;
    // The error_code overload makes a failing check skip the folder instead of throwing.
    if (!std::filesystem::is_directory(folder, error)) continue;
    LOG_INFO("Processing folder: " << quotedPathForLog(folder));
    const std::vector<BPath> files = listFilesRecursive(folder, /*recurse=*/false);
    if (files.empty()) continue;
    std::vector<BPath> photos;
    for (const BPath& file : files)
      if (hasExtensionIgnoringCase(file, {".jpg", ".jpeg"})) photos.push_back(folder / file);
    LOG_INFO("Processing " << photos.size() << " images");
    // Each folder's table lands beside it, named after it: base/F1 gives base/F1.navcsv. A folder
    // with files but no JPEG still reaches extractGPS with an empty list.
    extractGPS(photos, BPath(folder.string() + ".navcsv"), frameName);
  }
}

void MainWindow::convertRawLogFile() {
  const std::optional<QString> input =
      askOneFile(QStringLiteral("Select raw nmea GPS log"), QDir::currentPath(),
                 {QStringLiteral("Text file (*.txt)"), QStringLiteral("Bin file (*.bin)"),
                  QStringLiteral("CSV file (*.csv)"), QStringLiteral("All files (*.*)")});
  if (!input) return;
  const BPath inputPath = qStringToPath(*input);
  const std::optional<BPath> output =
      askOutputFile(QStringLiteral("Select GPS output file"),
                    pathToQString(BPath(inputPath).replace_extension(".navcsv")),
                    {QStringLiteral("Navigation File (*.navcsv)"), QStringLiteral("Text file (*.txt)"),
                     QStringLiteral("CSV file (*.csv)"), QStringLiteral("All files (*.*)")});
  if (!output) return;
  // A cancelled accuracy does not stop the conversion; the conversion runs without one.
  const std::optional<double> accuracy = askBaseGpsAccuracy();
  // The result is dropped; only a missing converter is logged here.
  convertRawLog(inputPath, *output, accuracy, std::string());
}

void MainWindow::batchConvertRawLogFiles() {
  const std::vector<BPath> logs =
      askSeveralFiles(QStringLiteral("Select raw nmea GPS logs"), QDir::currentPath(),
                {QStringLiteral("Text file (*.txt)"), QStringLiteral("CSV file (*.csv)"),
                 QStringLiteral("All files (*.*)")});
  if (logs.empty()) return;
  // The accuracy and frame name are asked once and used for every log.
  const std::optional<double> accuracy = askBaseGpsAccuracy();
  const std::string frameName = promptService().askCoordinateFrameName().value_or(std::string());
  for (const BPath& input : logs) {
    // Each output replaces its input's extension, in the input's folder.
    const BPath output = BPath(input).replace_extension(".navcsv");
    // A failure is logged, and the loop goes on with the next log.
    if (convertRawLog(input, output, accuracy, frameName))
      LOG_INFO("Converted " << quotedPathForLog(input) << " to " << quotedPathForLog(output));
    else
      LOG_ERROR("processing raw log file: " << quotedPathForLog(input));
  }
}

void MainWindow::convertFromMicroPilotFile() {
  const std::optional<QString> input =
      askOneFile(QStringLiteral("Select MicroPilot input File"), QDir::currentPath(),
                 {QStringLiteral("CSV file (*.csv *.txt)"), QStringLiteral("All files (*.*)")});
  if (!input) return;
  const std::optional<BPath> output =
      askOutputFile(QStringLiteral("Select GPS output file"), QDir::currentPath(),
                    {QStringLiteral("CSV file (*.csv)"), QStringLiteral("Text file (*.txt)")});
  if (!output) return;
  // Both files are chosen before anything is read. This conversion takes no accuracy or frame
  // name.
  convertMicroPilotLog(qStringToPath(*input), *output);
}

void MainWindow::convertLineFilesToXyz() {
  FolderRequest request;
  request.caption = QStringLiteral("Folder");
  const std::optional<QString> chosen = promptService().askExistingFolder(request);
  if (!chosen || chosen->isEmpty()) return;
  const BPath folder = qStringToPath(*chosen);
  // Only the folder's direct files are listed. The ".line" match ignores case.
  for (const BPath& name : listFilesRecursive(folder, /*recurse=*/false)) {
    if (!hasExtensionIgnoringCase(name, {".line"})) continue;
    const BPath source = folder / name;
    // The bytes are copied unchanged; only the extension becomes ".xyz".
    const BPath target = BPath(source).replace_extension(".xyz");
    LOG_INFO("Copy " << quotedPathForLog(source) << " to " << quotedPathForLog(target));
    // A failed copy is logged, and the remaining files are still copied.
    if (!copyFile(source, target))
      LOG_ERROR("Can not copy " << quotedPathForLog(source) << " to " << quotedPathForLog(target));
  }
}

void MainWindow::overlapCalculator() {
  CalculatorRequest request;
  // The dialog's answer is not read, and nothing follows it.
  promptService().askDialog(request);
}
