#include "camera/JpegDecoding.h"

#include <opencv2/imgcodecs.hpp>

#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE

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

// libjpeg's warnings that it made content up: data missing at the end of the
// stream or of a segment, a code that decodes to nothing, a restart marker
// lost. Others (bytes between segments, an unknown JFIF version, a bad ICC
// profile) leave the pixels whole.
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
};

ErrorManager& managerOf(j_common_ptr info) { return *reinterpret_cast<ErrorManager*>(info->err); }

[[noreturn]] void onError(j_common_ptr info) { std::longjmp(managerOf(info).leave, 1); }

// Damage ends the decoding at once: the rest would be made up too.
void onMessage(j_common_ptr info, int level) {
  if (level >= 0) return;  // a trace message
  ++info->err->num_warnings;
  if (!isDamage(info->err->msg_code)) return;
  ErrorManager& manager = managerOf(info);
  (*info->err->format_message)(info, manager.damage);
  std::longjmp(manager.leave, 1);
}

void quiet(j_common_ptr) {}

struct Decoder {
  jpeg_decompress_struct info{};
  ErrorManager errors;
  int flags = cv::IMREAD_COLOR;
  bool checkOnly = false;       // entropy-decoded only, no pixels made
  bool fourComponents = false;  // CMYK or YCCK: likewise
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
// stream is too large.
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
    jpeg_finish_decompress(&info);
    return true;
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
  jpeg_finish_decompress(&info);
  return true;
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
  if (size > size_t(INT32_MAX)) return result;
  const cv::Mat encoded(1, int(size), CV_8UC1, const_cast<unsigned char*>(bytes));
  result.image = cv::imdecode(encoded, flags);
  return result;
}

std::string jpegDamage(const unsigned char* bytes, size_t size) {
  Decoder decoder;
  decoder.checkOnly = true;
  runDecoder(decoder, bytes, size);
  return decoder.errors.damage;
}
