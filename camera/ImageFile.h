#pragma once
// Reading and writing images as whole byte buffers, decoded and encoded in
// memory, so that the image codecs never open a file by name.
//
// Pixels stay in sensor orientation: an EXIF orientation tag is not applied.

#include "core/BPath.h"

#include <opencv2/core/mat.hpp>

#include <string>

// What reading an image file gave.
struct ImageFileRead {
  cv::Mat image;       // empty when the file cannot be read, its bytes are no image, or it is not whole
  std::string damage;  // why the decoder could not read it whole ("Premature end of JPEG file"); else empty
};

// The decoded image; `flags` are the decoder's: 1 colour (3 channels,
// blue-green-red), 0 grey, -1 unchanged. An image the decoder cannot read
// whole is never given with made-up pixels: a JPEG cut short or with corrupt
// data (decoded through libjpeg, which reports it) gives an empty image and
// the reason; a PNG or TIFF cut short gives an empty image (their decoders
// refuse it). No log line.
ImageFileRead readWholeImageFile(const BPath& path, int flags);

// The same image; empty when the file cannot be read, its bytes are no
// image, or the decoder cannot read it whole. The last case is told at WARN
// with the file and the reason: "The image <quoted path> is damaged or cut
// short (<reason>); it is not used".
cv::Mat readImageFile(const BPath& path, int flags);

// Whether a JPEG file can be read whole, without decoding its pixels (for
// programs that decode it themselves and only warn): libjpeg's reason when
// it cannot, else empty, as for a file that is no JPEG (the PNG and TIFF
// decoders refuse a file cut short) or cannot be read. No log line.
std::string jpegFileDamage(const BPath& path);

// Encodes `image` in the format named by the path's extension (".png",
// ".jpg", ".tif", ...) and writes it. False, creating no file and keeping an
// existing one, for an empty image, an extension no encoder knows or a
// failed write.
bool writeImageFile(const BPath& path, const cv::Mat& image);

// Width and height of a photo: from GDAL without decoding when it can open
// the file (an ERROR line when it cannot), otherwise by decoding the image.
// False when neither works.
bool readImageSize(const BPath& path, int& width, int& height);
