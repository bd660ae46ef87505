// The synthetic flight written out: JPEG photos with their EXIF blocks, and
// the project built from them as the camera editing window builds one.

#include "batch/testing/SyntheticFlight.h"

#include "batch/Batch.h"
#include "camera/CameraIntrinsics.h"
#include "camera/ExifReader.h"
#include "camera/ExifValues.h"
#include "camera/NavigationReading.h"
#include "core/CommandRunner.h"
#include "core/Configuration.h"
#include "core/FileUtils.h"
#include "core/testing/TempFolderTest.h"
#include "georef/UtmFrame.h"
#include "scene/Scene.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string exifDateTime(const boost::posix_time::ptime& time) {
  const boost::gregorian::date d = time.date();
  const boost::posix_time::time_duration t = time.time_of_day();
  char text[64];
  std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", int(d.year()), int(d.month()), int(d.day()),
                int(t.hours()), int(t.minutes()), int(t.seconds()));
  return text;
}

std::string number(double value, int decimals) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(decimals) << value;
  return out.str();
}

// The exiftool arguments of one photo, one per line, ending with -execute.
void writeExifArguments(std::ostream& out, const SyntheticFlight& flight, const FlightPhoto& photo,
                        const BPath& file) {
  const SyntheticFlightOptions& o = flight.options();
  const std::string when = exifDateTime(photo.time);
  const Eigen::Vector3d& gps = photo.gpsGeodetic;
  out << "-Make=Pelimbra\n"
      << "-Model=" << o.cameraModel << "\n"
      << "-FocalLengthIn35mmFormat=36\n"
      << "-ExifImageWidth=" << o.widthPx << "\n"
      << "-ExifImageHeight=" << o.heightPx << "\n"
      << "-DateTimeOriginal=" << when << "\n"
      << "-CreateDate=" << when << "\n"
      << "-ModifyDate=" << when << "\n"
      << "-GPSDateStamp=" << when.substr(0, 10) << "\n"
      << "-GPSTimeStamp=" << when.substr(11) << "\n"
      << "-GPSLatitude=" << number(std::abs(gps.y()), 10) << "\n"
      << "-GPSLatitudeRef=" << (gps.y() < 0 ? "S" : "N") << "\n"
      << "-GPSLongitude=" << number(std::abs(gps.x()), 10) << "\n"
      << "-GPSLongitudeRef=" << (gps.x() < 0 ? "W" : "E") << "\n"
      << "-GPSAltitude=" << number(std::abs(gps.z()), 4) << "\n"
      << "-GPSAltitudeRef=" << (gps.z() < 0 ? 1 : 0) << "\n"
      << file.string() << "\n"
      << "-execute\n";
}

bool fail(std::string& error, const std::string& message) {
  error = message;
  return false;
}

// The project file writer leaves out the keys that are only read (the
// section's readYamlEntry takes them): they go into the written file's
// section by hand, so that the runs read the flight's values.
bool addUnwrittenOptions(const BPath& projectFile, const Configuration& options, std::string& error) {
  std::string text = readFileText(projectFile);
  const std::string section = "\noutput:\r\n";  // the writer's line ends
  const size_t at = text.find(section);
  if (at == std::string::npos) return fail(error, "no output section in " + projectFile.string());
  text.insert(at + section.size(), "  output_interval: " + std::to_string(options.output.output_interval) + "\r\n");
  if (!writeFileBytes(projectFile.string(), ByteBuffer(text.begin(), text.end())))
    return fail(error, "cannot write " + projectFile.string());
  return true;
}

}  // namespace

void applyFlightProcessingOptions(Configuration& options, const SyntheticFlightOptions& flight) {
  options.input.image_folder = "images";
  // Structure from motion saves the scene every 5 cameras (the resume test
  // kills the run after the first save).
  options.output.output_interval = 5;
  // The grid and mesh step makes 1 m cells.
  options.output.gridCellSize = 1.0;
  // Dense matching on photos of at least 320 px across: the default level 2
  // suits the large photos of the benchmark flight; the 640 px photos of the
  // small flight would shrink to 160 px (a point every 2.5 m on the ground).
  uint64_t level = 0;
  while (level < options.mvs.level && (flight.widthPx >> (level + 1)) >= 320) ++level;
  options.mvs.level = level;
  // Orthophotos: GeoTIFF tiles of 128 m at 0.25 m, the mosaic halved twice
  // (1 m) without tile outlines.
  options.output.tiled_orthos_res = 0.25;
  options.output.tile_size = 128;
  options.output.orthoFileType = "GeoTif";
  options.output.downSampleNTimes = 2;
  options.output.showMosaicOverlay = false;
}

void applyKnownLensOptions(Configuration& options) {
  options.calibration.pre_model = CalibrationOptions::Metric;
  options.calibration.main_model = CalibrationOptions::Metric;
  options.postProcessor.model = CalibrationOptions::Metric;
}

bool changeFlightProjectOptions(const BPath& projectFolder, const std::function<void(Configuration&)>& change,
                                std::string& error) {
  Batch batch;
  batch.projectFolder = projectFolder;
  const BPath file = projectFolder / "Project.pelimbra";
  if (!batch.options.loadYaml(file)) return fail(error, "cannot read " + file.string());
  change(batch.options);
  if (!batch.saveProjectFile()) return fail(error, "cannot write " + file.string());
  return addUnwrittenOptions(file, batch.options, error);
}

bool writeFlightProject(const SyntheticFlight& flight, const BPath& projectFolder, std::string& error) {
  const SyntheticFlightOptions& o = flight.options();
  const BPath images = projectFolder / "images";
  std::error_code ec;
  fs::create_directories(images, ec);
  if (ec) return fail(error, "cannot make " + images.string() + ": " + ec.message());

  // --- Photos, then one exiftool run for every EXIF block.
  const std::vector<int> jpeg = {cv::IMWRITE_JPEG_QUALITY, o.jpegQuality};
  for (size_t i = 0; i < flight.photoCount(); ++i) {
    std::vector<uint8_t> pixels = flight.renderPhoto(i);
    const cv::Mat image(o.heightPx, o.widthPx, CV_8UC3, pixels.data());
    const BPath file = images / flight.photo(i).fileName;
    if (!cv::imwrite(file.string(), image, jpeg)) return fail(error, "cannot write " + file.string());
  }
  const BPath arguments = projectFolder / "exiftool-arguments.txt";
  {
    std::ofstream out(arguments.string(), std::ios::binary);
    for (const FlightPhoto& photo : flight.photos()) writeExifArguments(out, flight, photo, images / photo.fileName);
    if (!out) return fail(error, "cannot write " + arguments.string());
  }
  const int status = runCommand({"exiftool", "-@", arguments.string(), "-common_args", "-q", "-n", "-overwrite_original"});
  fs::remove(arguments, ec);
  if (status != 0) return fail(error, "exiftool failed with status " + std::to_string(status));

  // --- The project, as the camera editing window makes it from the photos.
  Batch batch;
  batch.projectFolder = projectFolder;
  applyFlightProcessingOptions(batch.options, o);
  Scene& scene = *batch.scene;
  for (const FlightPhoto& photo : flight.photos()) {
    const BPath file = images / photo.fileName;
    ExifReader exif(file);
    int width = 0, height = 0;
    if (!exif.getImageWidth(width) || !exif.getImageHeight(height) || width != o.widthPx || height != o.heightPx)
      return fail(error, "no or wrong EXIF image size in " + file.string());
    Intrinsics lens;
    std::string cameraName;
    bool has35mm = false;
    if (!lens.initFromExif(exif, width, height, cameraName, has35mm) || !has35mm)
      return fail(error, "no EXIF lens in " + file.string());
    if (scene.intrinsicsGroups().empty())
      scene.intrinsicsGroups().emplace_back(QString::fromStdString(cameraName), lens, lens);
    SceneCamera camera;
    camera.imagePath = photo.fileName;
    camera.imageWidth = width;
    camera.imageHeight = height;
    if (!readExifNavigationReading(exif, camera.navigation) || !camera.navigation.hasGpsReading)
      return fail(error, "no EXIF GPS position in " + file.string());
    camera.hasCameraTime = getExifCameraTime(exif, camera.cameraTime);
    scene.cameras().push_back(camera);
  }
  // The UTM zone of the first photo's position; the location estimates from
  // the GPS readings; then the accuracies asked for (0.5 m each way).
  if (!scene.setCoordinateFrame(std::make_shared<UtmFrame>(scene.cameras().front().navigation.gpsReading)))
    return fail(error, "no coordinate frame");
  for (SceneCamera& camera : scene.cameras()) {
    camera.navigation.accuracy = Eigen::Vector3d::Constant(0.5);
    camera.navigation.hasAccuracy = true;
  }
  scene.setOffsetFromLocationEstimates();
  if (!batch.saveScene()) return fail(error, "cannot write the scene file");
  if (!batch.saveProjectFile()) return fail(error, "cannot write the project file");
  return addUnwrittenOptions(projectFolder / "Project.pelimbra", batch.options, error);
}
