/*
 * Builds, for each photo of the flight, a pinhole camera reduced 2^level times and a float depth
 * map of its pixels. The focal length and centre come from projecting the axis and a point 0.1 off
 * it. Depth rows are filled in parallel, each pixel mapped to its full-size centre and given its
 * ground point's camera-frame z.
 */
#include "FlightMmvsCells.h"

#include "core/ParallelFor.h"

std::vector<TruePhoto> flightTruePhotos(const SyntheticFlight& flight, int level) {
  const double scale = double(1 << level);
  // The lens as a pinhole (the flight's photos have no distortion unless
  // asked for; the undistorted photos the matcher reads have none).
  const Intrinsics& lens = flight.intrinsics();
  const Eigen::Vector2d axis = lens.project(Eigen::Vector3d(0, 0, 1), true);
  const double focalPx = (lens.project(Eigen::Vector3d(0.1, 0, 1), true).x() - axis.x()) / 0.1;
  std::vector<TruePhoto> photos(flight.photoCount());
  for (size_t i = 0; i < photos.size(); ++i) {
    TruePhoto& photo = photos[i];
    photo.rotation = flight.photo(i).rotation;
    photo.centre = flight.photo(i).centre;
    photo.focalPx = focalPx / scale;
    // Maps pixel centres, not corners: at level 1, 999.5 becomes 1000 / 2 - 0.5 = 499.5.
    photo.cx = (axis.x() + 0.5) / scale - 0.5;
    photo.cy = (axis.y() + 0.5) / scale - 0.5;
    photo.depth.create(flight.options().heightPx >> level, flight.options().widthPx >> level, CV_32F);
    parallelForRange(0, photo.depth.rows, [&](int begin, int end) {
      for (int y = begin; y < end; ++y)
        for (int x = 0; x < photo.depth.cols; ++x) {
          const Eigen::Vector2d pixel((x + 0.5) * scale - 0.5, (y + 0.5) * scale - 0.5);
          const Eigen::Vector3d ground = flight.groundPoint(i, pixel);
          photo.depth.at<float>(y, x) = float((photo.rotation * (ground - photo.centre)).z());
        }
    });
  }
  return photos;
}
