#include "products/ZeroImage.h"

#include <opencv2/core.hpp>

#include <cstdlib>
#include <new>

namespace {

// OpenCV's CV_AUTOSTEP (of its C interface): the step of a buffer handed in
// is to be computed.
constexpr size_t kAutoStep = 0x7fffffffffffffff;

// OpenCV's standard allocator with calloc and free in place of its aligned
// malloc: glibc hands out a buffer of many pages as a fresh mapping and does
// not clear it again. OpenCV needs no particular alignment of pixel data.
class ZeroAllocator : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag,
                         cv::UMatUsageFlags) const override {
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; --i) {
      if (step) {
        if (data && step[i] != kAutoStep) {
          CV_Assert(total <= step[i]);
          total = step[i];
        } else {
          step[i] = total;
        }
      }
      total *= size_t(sizes[i]);
    }
    uchar* bytes = static_cast<uchar*>(data);
    if (!bytes) {
      bytes = static_cast<uchar*>(std::calloc(total ? total : 1, 1));
      if (!bytes) throw std::bad_alloc();
    }
    auto* u = new cv::UMatData(this);
    u->data = u->origdata = bytes;
    u->size = total;
    if (data) u->flags |= cv::UMatData::USER_ALLOCATED;
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    CV_Assert(u->urefcount == 0 && u->refcount == 0);
    if (!(u->flags & cv::UMatData::USER_ALLOCATED)) std::free(u->origdata);
    delete u;
  }
};

// Lives to the program's end: every image it made returns its buffer here.
const ZeroAllocator& zeroAllocator() {
  static const ZeroAllocator* const allocator = new ZeroAllocator;
  return *allocator;
}

}  // namespace

cv::MatAllocator* zeroImageAllocator() { return const_cast<ZeroAllocator*>(&zeroAllocator()); }

bool createZeroImage(cv::Mat& image, int rows, int cols, int type) {
  image.release();
  image.allocator = zeroImageAllocator();
  try {
    image.create(rows, cols, type);
  } catch (const cv::Exception&) {
    image.release();
    return false;
  } catch (const std::bad_alloc&) {
    image.release();
    return false;
  }
  return !image.empty() || rows <= 0 || cols <= 0;
}
