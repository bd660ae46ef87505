/*
 * Writes UTF-8 lists of the estimated cameras' images, one per line. The first list holds their
 * own paths. The MVS list holds their undistorted names under folderName, reached by climbing
 * three directories.
 */
#include "camera/Undistorter.h"
#include "core/BufferedFileWriter.h"
#include "core/StringConversions.h"
#include "scene/Scene.h"

bool Scene::saveEstimatedImageList(const BPath& path) const {
  BufferedFileWriter out(path);
  if (out.hasError()) return false;
  for (const SceneCamera& camera : cameras_)
    if (camera.estimated) out << pathToUtf8String(camera.imagePath) << "\n";
  return out.close();
}

bool Scene::saveMvsImageList(const BPath& path, const std::string& folderName) const {
  BufferedFileWriter out(path);
  if (out.hasError()) return false;
  for (const SceneCamera& camera : cameras_)
    if (camera.estimated)
      out << pathToUtf8String(BPath("..") / ".." / ".." / folderName / undistortedImageName(camera.imagePath)) << "\n";
  return out.close();
}
