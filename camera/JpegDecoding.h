#pragma once
// JPEG streams decoded through libjpeg itself, so that a stream libjpeg can
// not read whole is refused. OpenCV's decoder (the same library) passes over
// libjpeg's warnings: a photo cut short decodes without a word, its missing
// rows made up by repeating the last one.
//
// The pixels are OpenCV's: the same library with the same settings (output
// colour space, IDCT, upsampling), so a whole stream decodes to the very
// bytes cv::imdecode gives; no EXIF orientation is applied.

#include <opencv2/core/mat.hpp>

#include <cstddef>
#include <string>

// Whether the bytes start as a JPEG stream (start-of-image marker FF D8,
// then the FF of the next marker).
bool isJpegStream(const unsigned char* bytes, size_t size);

struct JpegDecoding {
  cv::Mat image;       // 8-bit; empty when the stream is refused
  std::string damage;  // libjpeg's words when data is missing or corrupt ("Premature end of JPEG file"), else empty
};

// Decodes the stream as cv::imdecode does with `flags` (IMREAD_COLOR: three
// channels blue-green-red; IMREAD_GRAYSCALE: one channel; IMREAD_UNCHANGED:
// one channel for a one-component stream, else three). The image is empty
// when libjpeg refuses the stream (not a JPEG, an unsupported kind), when it
// claims more than 2^30 pixels (OpenCV's limit), and when libjpeg reports
// made-up content: a segment ends early, a bad entropy code or a lost
// restart marker, or the stream ends early (no end-of-image marker after its
// data) having lost data. In that last case `damage` holds libjpeg's first
// message ("Premature end of JPEG file" for a stream cut short); decoding
// stops at the first report of made-up content. A stream that lacks only
// its end marker (libjpeg reports nothing but the end, every row decodes and
// its scans hold the whole image) is whole.
JpegDecoding decodeJpeg(const unsigned char* bytes, size_t size, int flags);

// The same verdict without making pixels (libjpeg's entropy decoding only, a
// fraction of a decoding's time): libjpeg's message when data is missing or
// corrupt, else empty (also for a stream libjpeg refuses outright).
std::string jpegDamage(const unsigned char* bytes, size_t size);
