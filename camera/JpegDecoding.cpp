#include "camera/JpegDecoding.h"

#include <opencv2/imgcodecs.hpp>

#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE
#include <vector>

#include <jpeglib.h>
// After jpeglib.h: its configuration decides which messages exist.
#include <jerror.h>

bool isJpegStream(const unsigned char* bytes, size_t size) {
  return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

namespace {

// OpenCV's decoders refuse larger images (CV_IO_MAX_IMAGE_PIXELS, CV_IO_MAX_IMAGE_WIDTH/HEIGHT).
constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 30;
constexpr unsigned kMaxSide = 1u << 20;

// libjpeg's warnings that it made content up: data missing in a segment, a
// code that decodes to nothing, a restart marker lost. Others (bytes between
// segments, an unknown JFIF version, a bad ICC profile) leave the pixels
// whole. The end of the stream (JWRN_JPEG_EOF) is told apart below.
bool isDamage(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
      return true;
    default:
      return false;
  }
}

struct ErrorManager {
  jpeg_error_mgr base;  // first: libjpeg hands back a pointer to it
  std::jmp_buf leave;
  char damage[JMSG_LENGTH_MAX] = {};
  // The stream ended where libjpeg looked for more (it put an end-of-image
  // marker there): all that is missing may be the end marker itself.
  bool endMissing = false;
  int scanComponents = 0;  // the components of the scans read, summed over the scans
};

ErrorManager& managerOf(j_common_ptr info) { return *reinterpret_cast<ErrorManager*>(info->err); }

[[noreturn]] void onError(j_common_ptr info) { std::longjmp(managerOf(info).leave, 1); }

// Damage ends the decoding at once: the rest would be made up too. The end
// of the stream does not: a stream that lacks only its end marker (a writer
// that never put it there) reports just that, while a stream cut in its data
// reports a segment ending early as soon as a code needs the bits that are
// missing. The message kept is the first one.
void onMessage(j_common_ptr info, int level) {
  ErrorManager& manager = managerOf(info);
  if (level >= 0) {  // a trace message
    if (info->err->msg_code == JTRC_SOS) manager.scanComponents += info->err->msg_parm.i[0];
    return;
  }
  ++info->err->num_warnings;
  if (!isDamage(info->err->msg_code)) return;
  const bool first = manager.damage[0] == '\0';
  if (first) (*info->err->format_message)(info, manager.damage);
  if (info->err->msg_code == JWRN_JPEG_EOF) {
    manager.endMissing = true;
    return;
  }
  std::longjmp(manager.leave, 1);
}

// Whether the scans read so far hold the whole image: every component in a
// sequential stream, every coefficient down to its last bit in a progressive
// one. A stream whose end is missing may have lost whole scans at their
// boundaries, which no segment reports. Arithmetic-coded data is filled with
// zeros at its end without a word, so it is never taken as whole then.
bool scansHoldTheWholeImage(const jpeg_decompress_struct& info, int scanComponents) {
  if (info.arith_code) return false;
  if (!info.progressive_mode) return scanComponents >= info.num_components;
  if (!info.coef_bits) return false;
  for (int component = 0; component < info.num_components; ++component)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (info.coef_bits[component][k] != 0) return false;
  return true;
}

void quiet(j_common_ptr) {}

struct Decoder {
  jpeg_decompress_struct info{};
  ErrorManager errors;
  int flags = cv::IMREAD_COLOR;
  bool checkOnly = false;       // entropy-decoded only, no pixels made
  bool fourComponents = false;  // CMYK or YCCK: likewise
  bool whole = false;           // every scan of the image was read (scansHoldTheWholeImage)
  cv::Mat image;

  Decoder() {
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    errors.base.output_message = quiet;
  }
  ~Decoder() { jpeg_destroy_decompress(&info); }  // also after a partial create: its memory manager is null
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
};

// libjpeg leaves this function by longjmp on an error or damage, so no
// object with a destructor lives in its frame; what it makes lives in
// `decoder`. False when libjpeg refused the stream, found damage or the
// stream is too large. A stream that ended early with no other report is
// taken only when its scans hold the whole image (looked at before the
// finish, which frees libjpeg's record of the scans).
bool runDecoder(Decoder& decoder, const unsigned char* bytes, size_t size) {
  jpeg_decompress_struct& info = decoder.info;
  if (setjmp(decoder.errors.leave)) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (info.image_width > kMaxSide || info.image_height > kMaxSide ||
      std::uint64_t(info.image_width) * info.image_height > kMaxPixels)
    return false;
  // libjpeg converts no four-component stream to blue-green-red: it is only
  // checked here. The entropy decoding is what reports damage.
  decoder.fourComponents = info.num_components == 4;
  if (decoder.checkOnly || decoder.fourComponents) {
    jpeg_read_coefficients(&info);
    decoder.whole = scansHoldTheWholeImage(info, decoder.errors.scanComponents);
    jpeg_finish_decompress(&info);
    return decoder.whole || !decoder.errors.endMissing;
  }
  const bool unchanged = decoder.flags == cv::IMREAD_UNCHANGED;
  const bool colour = unchanged ? info.num_components > 1 : (decoder.flags & cv::IMREAD_COLOR) != 0;
  info.out_color_space = colour ? JCS_EXT_BGR : JCS_GRAYSCALE;
  jpeg_start_decompress(&info);
  decoder.image.create(int(info.output_height), int(info.output_width), colour ? CV_8UC3 : CV_8UC1);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = decoder.image.ptr(int(info.output_scanline));
    // A memory source never suspends; no row read would be a libjpeg fault.
    if (jpeg_read_scanlines(&info, &row, 1) != 1) return false;
  }
  decoder.whole = scansHoldTheWholeImage(info, decoder.errors.scanComponents);
  jpeg_finish_decompress(&info);
  return decoder.whole || !decoder.errors.endMissing;
}

}  // namespace

JpegDecoding decodeJpeg(const unsigned char* bytes, size_t size, int flags) {
  JpegDecoding result;
  Decoder decoder;
  decoder.flags = flags;
  if (!runDecoder(decoder, bytes, size)) {
    result.damage = decoder.errors.damage;
    return result;
  }
  if (!decoder.fourComponents) {
    result.image = decoder.image;
    return result;
  }
  // A whole four-component stream: OpenCV converts it as it always did.
  // One that lacks only its end marker gets the marker back first: OpenCV's
  // reader stops where the bytes end, before the last blocks are decoded.
  if (size > size_t(INT32_MAX) - 2) return result;
  std::vector<unsigned char> ended;
  if (decoder.errors.endMissing) {
    ended.reserve(size + 2);
    ended.assign(bytes, bytes + size);
    ended.push_back(0xFF);
    ended.push_back(0xD9);
  }
  const cv::Mat encoded(1, int(ended.empty() ? size : ended.size()), CV_8UC1,
                        ended.empty() ? const_cast<unsigned char*>(bytes) : ended.data());
  result.image = cv::imdecode(encoded, flags);
  return result;
}

std::string jpegDamage(const unsigned char* bytes, size_t size) {
  Decoder decoder;
  decoder.checkOnly = true;
  if (runDecoder(decoder, bytes, size)) return std::string();
  return decoder.errors.damage;
}
