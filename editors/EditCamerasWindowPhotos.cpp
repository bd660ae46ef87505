// Photos entering the camera window's working scene: the file dialog, the
// pending list (a drop or the dialog), and the photo-list import.

#include "editors/EditCamerasWindow.h"

#include "camera/ExifReader.h"
#include "camera/ExifValues.h"
#include "camera/ImageFile.h"
#include "controller/Globals.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "editors/GpsImportRequest.h"
#include "georef/CoordinateFrameFactory.h"
#include "georef/GpsArray.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

namespace {

// Whether EXIF image sizes are believed during one run of addPhotos(): the
// first photo whose EXIF block gives both dimensions decides.
enum class ExifSizeTrust { Undecided, Trusted, Distrusted };

// The intrinsics estimate of a photo from its EXIF block. A block without a
// usable focal length still names the camera and gives a focal length of 0,
// so that the user is told to enter one ("Ok" refuses 0).
struct PhotoLensEstimate {
  bool ok = false;  // false: the photo has no EXIF block
  Intrinsics intrinsics;
  QString cameraName;
  // Filled in by initFromExif; the fallback path in estimatePhotoLens forces it to false, so
  // creating a group from a fallback estimate raises the missing-focal warning.
  bool has35mmFocal = false;
};

// On an EXIF block that initFromExif cannot turn into intrinsics, the estimate is built from the
// image size alone with both focal values zeroed, yet ok is still true so the caller can group and
// name the camera.
PhotoLensEstimate estimatePhotoLens(const ExifReader& exif, int width, int height) {
  PhotoLensEstimate estimate;
  if (!exif.isValid()) return estimate;
  std::string name;
  if (!estimate.intrinsics.initFromExif(exif, width, height, name, estimate.has35mmFocal)) {
    Intrinsics centred(width, height);
    centred.focalX = centred.focalY = 0;
    estimate.intrinsics = centred;
    estimate.has35mmFocal = false;
    // The camera name is read from the block directly here, and left empty when the block has
    // none.
    if (!exif.getCameraName(name)) name.clear();
  }
  estimate.ok = true;
  estimate.cameraName = QString::fromStdString(name);
  return estimate;
}

// The focal length of a group in 35 mm film terms, as the warning shows it.
QString focal35mmText(const CameraIntrinsics& group) {
  const Intrinsics& initial = group.initIntrinsics;
  // Converts a pixel focal length to a 36 mm-wide frame, e.g. focalX 3000 on a 4000-pixel-wide
  // image gives 3000 / 4000 * 36 = 27 mm; a width of 0 yields 0 rather than dividing by zero.
  const double mm = initial.width != 0 ? initial.focalX / initial.width * 36.0 : 0.0;
  return QString::number(mm, 'g', 6);
}

void warnNoFocalEstimate(const CameraIntrinsics& group) {
  showWarningBox("No focal length estimates found",
                 QString("The photos do not contain sufficient Focal Length information.\nDefaulting to %1mm.\n"
                         "You should manually check your camera settings and specify the focal length in the "
                         "'Intrinsics' tab.")
                     .arg(focal35mmText(group)));
}

}  // namespace

// Cancelling returns before lastFolder or pendingPhotos_ change; otherwise the selection replaces
// the pending list and lastFolder becomes the first file's folder.
void EditCamerasWindow::addPhotosDialog() {
  PromptService::OpenFileRequest request;
  request.caption = "Select Photos to import";
  request.startPath = pathToQString(getGlobals()->lastFolder);
  request.filters = QString("Image files (*.jpg *.jpeg *.tif *.tiff *.png);;Jpeg (*.jpg *.jpeg);;"
                            "Tiff files (*.tif *.tiff);;PNG files (*.png)")
                        .split(";;");
  const QStringList files = promptService().askOpenFileNames(request);
  if (files.isEmpty()) return;
  getGlobals()->lastFolder = qStringToPath(files.first()).parent_path();
  pendingPhotos_ = files;
  addPhotos();
}

// Asks once for a group and photo type that apply to every pending photo, then turns each path
// into a SceneCamera. A photo whose size cannot be found, or whose handling throws, is skipped
// with a log entry. Cancelling the form adds nothing and skips the table refresh at the end.
void EditCamerasWindow::addPhotos() {
  LOG_INFO("Adding " << pendingPhotos_.size() << " files");
  auto& groups = scene_.intrinsicsGroups();
  QStringList groupItems{"Auto Group"};
  for (size_t i = 0; i < groups.size(); ++i) groupItems << QString("%1: %2").arg(i + 1).arg(groups[i].name);
  groupItems << "New Group";
  PromptForm form;
  form.addComboBox("Camera/Lens Intrinsic group", groupItems, 0);
  form.addComboBox("Photo type", scene_.imageTypes(), 0);
  if (!promptService().askForm(form)) return;
  // Index 0 is "Auto Group", so subtracting 1 gives -1 for automatic grouping, 0..n-1 for an
  // existing group and n for "New Group"; with two groups, picking "New Group" (index 3) gives 2.
  const int chosenGroup = form.getComboBoxIndex("Camera/Lens Intrinsic group") - 1;
  // A missing selection comes back as -1 and is clamped to the first type.
  const int photoType = std::max(0, form.getComboBoxIndex("Photo type"));

  // An injected reader in imageSizeReader_ takes precedence over reading the file itself.
  const ImageSizeReader readSize = imageSizeReader_ ? imageSizeReader_ : ImageSizeReader(&readImageSize);
  ExifSizeTrust trust = ExifSizeTrust::Undecided;
  std::vector<size_t> withNavigation;  // indices of the new cameras with EXIF navigation data
  for (const QString& pending : pendingPhotos_) {
    const BPath photo = qStringToPath(pending);
    try {
      extendCommonBase(commonBase_, scene_.cameras(), photo);
      SceneCamera camera;
      camera.imagePath = relativePath(commonBase_, photo);
      const ExifReader exif(photo);
      int width = 0, height = 0;
      bool sized = false;
      if (exif.isValid()) {
        LOG_INFO("Exif is good: " << quotedPathForLog(photo));
        int exifWidth = 0, exifHeight = 0;
        const bool exifSize = exif.getImageWidth(exifWidth) && exif.getImageHeight(exifHeight);
        // Once trusted, later photos skip the file read; a photo whose EXIF lacks either dimension
        // still falls through to readSize.
        if (trust == ExifSizeTrust::Trusted && exifSize) {
          width = exifWidth;
          height = exifHeight;
          sized = true;
        } else {
          sized = readSize(photo, width, height);
          // Only the first photo where both the file read and the EXIF size succeed decides; a
          // mismatch such as EXIF 4000×3000 against a file of 3000×4000 makes every later photo be
          // read from the file.
          if (sized && trust == ExifSizeTrust::Undecided && exifSize) {
            if (exifWidth == width && exifHeight == height) {
              trust = ExifSizeTrust::Trusted;
            } else {
              trust = ExifSizeTrust::Distrusted;
              LOG_WARN("Exif image size differs from actual image size. Finding actual image sizes (which takes "
                       "longer).");
            }
          }
        }
      } else {
        LOG_WARN("Can not read Exif data from " << quotedPathForLog(photo));
        sized = readSize(photo, width, height);
      }
      // A skipped photo adds no camera and creates no group.
      if (!sized) {
        LOG_ERROR("Can not get image size. Ignoring image: " << quotedPathForLog(photo));
        continue;
      }
      camera.imageWidth = width;
      camera.imageHeight = height;

      int group = chosenGroup;
      // Auto grouping matches the estimate to an existing group by intrinsics and camera name, or
      // adds a group with it as both initial and current intrinsics; a photo without EXIF goes to
      // group 0, which is created from its size if no group exists yet.
      if (chosenGroup < 0) {
        const PhotoLensEstimate estimate = estimatePhotoLens(exif, width, height);
        if (estimate.ok) {
          group = findIntrinsicsGroup(groups, estimate.intrinsics, estimate.cameraName);
          if (group < 0) {
            groups.emplace_back(estimate.cameraName, estimate.intrinsics, estimate.intrinsics);
            group = static_cast<int>(groups.size()) - 1;
            if (!estimate.has35mmFocal) warnNoFocalEstimate(groups.back());
          }
        } else {
          if (groups.empty()) {
            groups.emplace_back(width, height);
            warnNoFocalEstimate(groups.back());
          }
          LOG_WARN("Can not create intrinsics estimate for file: " << quotedPathForLog(photo)
                                                                    << ". Default to group 0");
          group = 0;
        }
      } else if (chosenGroup == static_cast<int>(groups.size())) {
        const PhotoLensEstimate estimate = estimatePhotoLens(exif, width, height);
        if (estimate.ok) {
          groups.emplace_back(estimate.cameraName, estimate.intrinsics, estimate.intrinsics);
          if (!estimate.has35mmFocal)
            showWarningBox("Bad focal length",
                           "The photos do not contain sufficent focal length information.\n"
                           "You will need to manually correct this.");
        } else {
          groups.emplace_back(width, height);
        }
      }
      // For an existing group the chosen index is used unchanged.
      camera.intrinsicsGroup = group;
      camera.imageType = photoType;

      if (exif.isValid()) {
        camera.hasCameraTime = getExifCameraTime(exif, camera.cameraTime);
        // The index is taken before push_back, so it is this camera's position in cameras() once
        // added.
        if (readExifNavigationReading(exif, camera.navigation)) withNavigation.push_back(scene_.cameras().size());
      }
      scene_.cameras().push_back(camera);
    } catch (const std::exception& e) {
      // An exception from any step for this photo, not only sizing, drops just that photo and the
      // loop goes on.
      LOG_ERROR("Can not get image size. Ignoring image: " << quotedPathForLog(photo) << " (" << e.what() << ")");
    } catch (...) {
      LOG_ERROR("Can not get image size. Ignoring image: " << quotedPathForLog(photo));
    }
  }

  // Runs only if a newly added camera has EXIF navigation. A frame is set only when the scene has
  // none and the user gives a name, built near the first such camera that has a GPS reading.
  if (!withNavigation.empty()) {
    auto& cameras = scene_.cameras();
    if (!scene_.frame()) {
      const std::optional<std::string> frameName = promptService().askCoordinateFrameName();
      if (frameName) {
        for (size_t index : withNavigation) {
          if (!cameras[index].navigation.hasGpsReading) continue;
          scene_.setFrame(createCoordinateFrameNear(*frameName, cameras[index].navigation.gpsReading));
          break;
        }
      }
    }
    scene_.recalcAllLocationEst();
    // Both defaults are 10 and must stay above 0; cancelling leaves the new cameras without
    // accuracy. The vector puts horizontal in x and y and vertical in z.
    double horizontal = 10, vertical = 10;
    PromptForm accuracy;
    accuracy.setSubject("GPS accuracy");
    accuracy.addDouble("GPS horizontal accuracy", &horizontal, NumberLimit::above(0));
    accuracy.addDouble("GPS vertical accuracy", &vertical, NumberLimit::above(0));
    if (promptService().askForm(accuracy)) {
      for (size_t index : withNavigation) {
        NavigationReading& navigation = cameras[index].navigation;
        navigation.accuracy = Eigen::Vector3d(horizontal, horizontal, vertical);
        navigation.hasAccuracy = true;
      }
    }
  }

  // The refresh runs even when every pending photo was skipped.
  updateTableCameras();
  updateTableIntrinsics();
  lineEditCommonBase->setText(pathToQString(commonBase_));
  updateZoneString();
}

// A cancelled or empty choice returns before lastFolder changes.
void EditCamerasWindow::importPhotoList() {
  PromptService::OpenFileRequest request;
  request.caption = "Select photo list file";
  request.startPath = pathToQString(getGlobals()->lastFolder);
  request.filters = QStringList{"CSV file (*.csv *.txt *.navcvs)", "All files (*.*)"};
  const std::optional<QString> file = promptService().askOpenFileName(request);
  if (!file || file->isEmpty()) return;
  getGlobals()->lastFolder = qStringToPath(*file).parent_path();
  importPhotoList(*file);
}

void EditCamerasWindow::importPhotoList(QString file) {
  const BPath path = qStringToPath(file);
  ImportGpsRequest request(path, false);
  if (!promptService().askDialog(request)) return;
  GpsArray entries;
  std::vector<BPath> photoNames;
  if (!entries.importCsv(path, request.gpsTemplate, photoNames)) {
    LOG_ERROR("Can not import " << quotedPathForLog(path));
    showWarningBox("Warning", QString("Could import %1").arg(file));
    return;
  }
  const std::optional<QString> folder =
      promptService().askExistingFolder(FolderRequest{tr("Select Image Base folder"), QString()});
  if (!folder || folder->isEmpty()) return;
  const BPath base = qStringToPath(*folder);
  pendingPhotos_.clear();
  // Each listed name is joined to the chosen folder, so a list naming a/IMG1.jpg under base /data
  // queues /data/a/IMG1.jpg.
  for (const BPath& name : photoNames) pendingPhotos_ << pathToQString(base / name);
  addPhotos();

  scene_.matchImageNamesToCameras(photoNames, entries.fixes, nullptr);
  updateTableCameras();
  scene_.setFrame(entries.frame);
  scene_.setModified(true);
  updateZoneString();
}
