#pragma once
// Reading and writing images as whole byte buffers, decoded and encoded in
// memory, so that the image codecs never open a file by name.
//
// Pixels stay in sensor orientation: an EXIF orientation tag is not applied.

#include "core/BPath.h"

#include <opencv2/core/mat.hpp>

// The decoded image; empty when the file cannot be read or its bytes are no
// image. `flags` are the decoder's: 1 colour (3 channels, blue-green-red),
// 0 grey, -1 unchanged.
cv::Mat readImageFile(const BPath& path, int flags);

// Encodes `image` in the format named by the path's extension (".png",
// ".jpg", ".tif", ...) and writes it. False, creating no file and keeping an
// existing one, for an empty image, an extension no encoder knows or a
// failed write.
bool writeImageFile(const BPath& path, const cv::Mat& image);

// Width and height of a photo: from GDAL without decoding when it can open
// the file (an ERROR line when it cannot), otherwise by decoding the image.
// False when neither works.
bool readImageSize(const BPath& path, int& width, int& height);
