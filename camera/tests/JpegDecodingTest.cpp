#include "camera/JpegDecoding.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// Smoothed noise: detail in every block, as in a photo.
cv::Mat texture(int rows, int cols, int type, unsigned seed) {
  cv::Mat image(rows, cols, type);
  cv::RNG rng(seed);
  rng.fill(image, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(image, image, cv::Size(), 1.5);
  return image;
}

std::vector<uchar> encode(const cv::Mat& image, const std::vector<int>& parameters) {
  std::vector<uchar> bytes;
  EXPECT_TRUE(cv::imencode(".jpg", image, bytes, parameters));
  return bytes;
}

// How libjpeg codes the data: Huffman codes in one scan of all components,
// Huffman codes in one scan per component (sequential), arithmetic codes.
enum class Coding { Interleaved, ScanPerComponent, Arithmetic };

// Written by libjpeg itself, for what OpenCV cannot write: four components
// (CMYK), full-resolution chroma, other codings.
std::vector<uchar> encodeWithLibjpeg(const cv::Mat& pixels, J_COLOR_SPACE space, bool fullChroma,
                                     Coding coding = Coding::Interleaved) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(pixels.cols);
  info.image_height = JDIMENSION(pixels.rows);
  info.input_components = pixels.channels();
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  if (fullChroma) info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
  jpeg_scan_info scans[MAX_COMPONENTS] = {};
  if (coding == Coding::ScanPerComponent) {
    for (int c = 0; c < info.num_components; ++c) {
      scans[c].comps_in_scan = 1;
      scans[c].component_index[0] = c;
      scans[c].Se = DCTSIZE2 - 1;
    }
    info.scan_info = scans;
    info.num_scans = info.num_components;
  }
  info.arith_code = coding == Coding::Arithmetic;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uchar*>(pixels.ptr(int(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uchar> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

bool sameImage(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

struct Stream {
  const char* name;
  std::vector<uchar> bytes;
};

std::vector<Stream> wholeStreams() {
  const cv::Mat colour = texture(97, 131, CV_8UC3, 1);
  return {
      {"colour 4:2:0", encode(colour, {cv::IMWRITE_JPEG_QUALITY, 90})},
      {"colour 4:4:4", encodeWithLibjpeg(colour, JCS_EXT_BGR, true)},
      {"progressive", encode(colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})},
      {"restart markers", encode(colour, {cv::IMWRITE_JPEG_RST_INTERVAL, 2})},
      {"grey", encode(texture(64, 48, CV_8UC1, 2), {})},
      {"CMYK", encodeWithLibjpeg(texture(40, 56, CV_8UC4, 3), JCS_CMYK, false)},
      {"one scan per component", encodeWithLibjpeg(colour, JCS_EXT_BGR, false, Coding::ScanPerComponent)},
  };
}

// The offset of the last marker FF code, code from `code` to `lastCode`, in
// the stream; 0 when none.
size_t lastMarker(const std::vector<uchar>& bytes, uchar code, uchar lastCode = 0) {
  lastCode = std::max(code, lastCode);
  for (size_t i = bytes.size() - 1; i > 0; --i)
    if (bytes[i - 1] == 0xFF && bytes[i] >= code && bytes[i] <= lastCode) return i - 1;
  return 0;
}

// A whole stream gives OpenCV's very pixels, for every flag the program uses.
TEST(JpegDecoding, WholeStreamsDecodeAsOpenCvDoes) {
  for (const Stream& stream : wholeStreams()) {
    for (const int flags : {cv::IMREAD_COLOR, cv::IMREAD_GRAYSCALE, cv::IMREAD_UNCHANGED}) {
      SCOPED_TRACE(std::string(stream.name) + ", flags " + std::to_string(flags));
      const int withOrientation = flags == cv::IMREAD_UNCHANGED ? flags : flags | cv::IMREAD_IGNORE_ORIENTATION;
      ASSERT_TRUE(isJpegStream(stream.bytes.data(), stream.bytes.size()));
      const JpegDecoding decoded = decodeJpeg(stream.bytes.data(), stream.bytes.size(), withOrientation);
      EXPECT_TRUE(decoded.damage.empty()) << decoded.damage;
      const cv::Mat expected = cv::imdecode(stream.bytes, withOrientation);
      ASSERT_FALSE(expected.empty());
      EXPECT_TRUE(sameImage(decoded.image, expected));
    }
  }
}

// A stream libjpeg cannot read whole gives no pixels and libjpeg's reason
// (OpenCV's decoder makes the rest of a sequential one up without a word).
TEST(JpegDecoding, StreamsNotWholeAreRefusedWithTheReason) {
  std::vector<Stream> whole = wholeStreams();
  whole.push_back({"arithmetic codes", encodeWithLibjpeg(texture(97, 131, CV_8UC3, 1), JCS_EXT_BGR, false,
                                                         Coding::Arithmetic)});
  struct Case {
    const char* name;
    size_t stream;  // in wholeStreams()
    void (*damage)(std::vector<uchar>&);
    const char* reason;  // empty: the stream is whole
  };
  const Case cases[] = {
      {"cut to half", 0, [](std::vector<uchar>& b) { b.resize(b.size() / 2); }, "Premature end of JPEG file"},
      {"progressive cut to half", 2, [](std::vector<uchar>& b) { b.resize(b.size() / 2); },
       "Premature end of JPEG file"},
      {"grey cut to half", 4, [](std::vector<uchar>& b) { b.resize(b.size() / 2); }, "Premature end of JPEG file"},
      {"CMYK cut to half", 5, [](std::vector<uchar>& b) { b.resize(b.size() / 2); }, "Premature end of JPEG file"},
      // Cut in the data: the end marker and the last byte of the data gone.
      {"the end marker and a byte gone", 0, [](std::vector<uchar>& b) { b.resize(b.size() - 3); },
       "Premature end of JPEG file"},
      {"grey: the end marker and a byte gone", 4, [](std::vector<uchar>& b) { b.resize(b.size() - 3); },
       "Premature end of JPEG file"},
      {"cut right after a restart marker", 3, [](std::vector<uchar>& b) { b.resize(lastMarker(b, 0xD0, 0xD7) + 2); },
       "Premature end of JPEG file"},
      // Cut between scans: every scan read is whole, whole scans are missing.
      {"progressive cut before its last scan", 2, [](std::vector<uchar>& b) { b.resize(lastMarker(b, 0xDA)); },
       "Premature end of JPEG file"},
      {"one scan per component, cut before the last", 6,
       [](std::vector<uchar>& b) { b.resize(lastMarker(b, 0xDA)); }, "Premature end of JPEG file"},
      // Arithmetic-coded data cut short reports only the end of the stream.
      {"arithmetic codes cut to half", 7, [](std::vector<uchar>& b) { b.resize(b.size() / 2); },
       "Premature end of JPEG file"},
      {"second half zeros (a bad card)", 0,
       [](std::vector<uchar>& b) { std::fill(b.begin() + std::ptrdiff_t(b.size() / 2), b.end(), uchar(0)); },
       "Premature end of JPEG file"},
      {"a restart marker lost", 3,
       [](std::vector<uchar>& b) {
         for (size_t i = b.size() / 2; i + 1 < b.size(); ++i)
           if (b[i] == 0xFF && b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7) {
             b[i + 1] = 0x00;  // the marker becomes stuffed data
             return;
           }
       },
       "Corrupt JPEG data: found marker 0xd5 instead of RST4"},
      {"bytes after the end marker", 0, [](std::vector<uchar>& b) { b.insert(b.end(), 300, uchar(0x55)); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uchar> bytes = whole[c.stream].bytes;
    c.damage(bytes);
    const JpegDecoding decoded = decodeJpeg(bytes.data(), bytes.size(), cv::IMREAD_COLOR);
    EXPECT_EQ(jpegDamage(bytes.data(), bytes.size()), c.reason);
    if (*c.reason == '\0') {
      EXPECT_FALSE(decoded.image.empty());
      EXPECT_EQ(decoded.damage, "");
      continue;
    }
    EXPECT_TRUE(decoded.image.empty());
    EXPECT_EQ(decoded.damage, c.reason);
  }
}

// A stream whole but for its 2-byte end marker (some writers leave it out):
// libjpeg reports only the end of the stream, every row decodes and every
// scan is there, so it decodes to the pixels of the whole stream.
TEST(JpegDecoding, AStreamLackingOnlyItsEndMarkerIsWhole) {
  for (const Stream& stream : wholeStreams()) {
    std::vector<uchar> bytes = stream.bytes;
    ASSERT_EQ(lastMarker(bytes, 0xD9), bytes.size() - 2);
    bytes.resize(bytes.size() - 2);
    EXPECT_EQ(jpegDamage(bytes.data(), bytes.size()), "") << stream.name;
    for (const int flags : {cv::IMREAD_COLOR, cv::IMREAD_GRAYSCALE, cv::IMREAD_UNCHANGED}) {
      SCOPED_TRACE(std::string(stream.name) + ", flags " + std::to_string(flags));
      const JpegDecoding decoded = decodeJpeg(bytes.data(), bytes.size(), flags);
      EXPECT_EQ(decoded.damage, "");
      const JpegDecoding whole = decodeJpeg(stream.bytes.data(), stream.bytes.size(), flags);
      ASSERT_FALSE(whole.image.empty());
      EXPECT_TRUE(sameImage(decoded.image, whole.image));
    }
  }
}

TEST(JpegDecoding, OtherBytesAreNoJpegStream) {
  struct Case {
    std::vector<uchar> bytes;
    bool jpeg;
  };
  const Case cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xE0}, true},
      {{0xFF, 0xD8}, false},
      {{0x89, 'P', 'N', 'G'}, false},
      {{'I', 'I', 42, 0}, false},
      {{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isJpegStream(c.bytes.data(), c.bytes.size()), c.jpeg);
  const std::vector<uchar> text = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
  const JpegDecoding decoded = decodeJpeg(text.data(), text.size(), cv::IMREAD_COLOR);
  EXPECT_TRUE(decoded.image.empty());
  EXPECT_TRUE(decoded.damage.empty());  // refused by libjpeg, nothing made up
}

}  // namespace
