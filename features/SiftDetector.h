#pragma once
// Scale-invariant feature transform (Lowe 2004): difference-of-Gaussian scale
// space, 3D extremum search with quadratic refinement, edge rejection,
// gradient-orientation histogram and the 4 x 4 x 8 gradient descriptor.
//
// Input: a grey float image with values in 0..1, assumed to carry a blur of
// sigma 0.5, made with newImage(). Output: a linked list of keypoints in
// pixels of the input (integer positions are pixel centres, rows grow
// downwards; orientations counter-clockwise with y up). The list holds the
// keypoints in the reverse of the order they were made (octaves from the
// largest, scales 1..S, rows top to bottom, columns left to right, ascending
// orientation bin).
//
// Use: one detector per photo and thread:
//   SiftDetector detector;
//   detector.setPeakThresholdFactor(f);
//   SiftImage image = detector.newImage(rows, cols);  // fill it
//   KeypointRecord* keys = detector.detect(image);
//   ... read keys ...
//   detector.releaseKeypoints(keys);
//   detector.cleanup();
// Images 12 or fewer pixels high or wide are blurred but not searched and give
// no keypoints. A keypoint on a flat patch gets a descriptor of non-numbers.
// Memory that cannot be had (an image, a line buffer, keypoint records)
// throws std::bad_alloc; what was made before stays owned by the detector and
// cleanup() releases it. The detector has no shared or static state.

#include "features/KeypointRecord.h"
#include "features/SiftImage.h"

#include <map>
#include <memory>
#include <vector>

class SiftDetector {
 public:
  SiftDetector();
  ~SiftDetector();  // releases everything cleanup() releases
  SiftDetector(const SiftDetector&) = delete;
  SiftDetector& operator=(const SiftDetector&) = delete;

  // Multiplies the peak threshold 0.04 / S; 1.0 unless set.
  void setPeakThresholdFactor(float factor) { peakThresholdFactor_ = factor; }
  float peakThresholdFactor() const { return peakThresholdFactor_; }

  // Allocates an image owned by the detector, valid until cleanup(). Its
  // pixels are not initialised. Throws std::bad_alloc when the storage cannot
  // be had (also for sizes beyond the address space); nothing is written.
  SiftImage newImage(int height, int width);

  // Finds the keypoints of `input` (read, never changed). Null when none.
  KeypointRecord* detect(const SiftImage& input);

  // Returns every record of the list to the detector's pool.
  void releaseKeypoints(KeypointRecord* head);

  // Frees all images, kernels, scratch buffers and pooled records.
  void cleanup();

  // Fills key.descriptorValues from the gradient images of the Gaussian image
  // in which the key was found; sigma, row and column in that octave's
  // pixels, the orientation is key.angle.
  void computeDescriptor(KeypointRecord& key, const SiftImage& magnitude,
                         const SiftImage& orientation, float sigma, float row, float col);

  // Blurs `source` into `destination` (same size; may be the same image) with
  // a separable Gaussian of `sigma` pixels, repeating the edge pixels.
  void blur(SiftImage& destination, const SiftImage& source, float sigma);

  // Halves by decimation: height / 2 x width / 2 (integer division), pixel
  // (i, j) = pixel (2i, 2j) of `image`. The result is a new image.
  SiftImage halveImage(const SiftImage& image);

  // Gradients of `image` into `magnitude` and `orientation` (same size):
  // dx = I(r, c + 1) - I(r, c - 1), dy = I(r - 1, c) - I(r + 1, c) (y up),
  // one-sided and doubled at the borders; orientation atan2(dy, dx).
  // Images smaller than 2 x 2 are left untouched.
  static void computeGradients(const SiftImage& image, SiftImage& magnitude,
                               SiftImage& orientation);

  // Number of octaves a detection of a height x width image searches.
  static int octaveCount(int height, int width);

  static constexpr int kLevelsPerOctave = 3;  // S
  static constexpr float kBaseSigma = 1.6f;   // sigma0

 private:
  struct Kernel {
    int size = 0;                 // taps, odd
    std::vector<float> taps;      // size taps, then 8 zeros
  };
  struct FreeAligned {
    void operator()(void* p) const;
  };
  using AlignedBuffer = std::unique_ptr<unsigned char, FreeAligned>;

  const Kernel& kernelFor(float sigma);
  float* scratch(size_t index, size_t bytes);
  void processOctave(const SiftImage& base, float octaveFactor, KeypointRecord*& list);
  void findExtrema(float octaveFactor, KeypointRecord*& list);
  void refineKeypoint(int s, int r, int c, float peakValue, float octaveFactor,
                      KeypointRecord*& list);
  void assignOrientations(float row, float col, float sigma, float peakValue,
                          float octaveFactor, KeypointRecord*& list);
  void emitKeypoint(float row, float col, float sigma, float angle, float peakValue,
                    float octaveFactor, KeypointRecord*& list);
  KeypointRecord* takeRecord();

  int levelsPerOctave_ = kLevelsPerOctave;
  float baseSigma_ = kBaseSigma;
  float peakThreshold_ = 0.04f / kLevelsPerOctave;
  float peakThresholdFactor_ = 1.0f;

  std::vector<AlignedBuffer> images_;         // storage of every image made
  std::vector<SiftImage> gaussians_;          // S + 3 of the current octave
  std::vector<SiftImage> differences_;        // S + 2 of the current octave
  SiftImage gradientMagnitude_;
  SiftImage gradientOrientation_;
  std::vector<unsigned char> doneMap_;        // one byte per pixel of the first octave
  std::map<float, Kernel> kernels_;
  std::vector<AlignedBuffer> scratch_;        // convolution line and ring buffers
  std::vector<size_t> scratchBytes_;
  std::vector<const float*> rowPointers_;

  KeypointRecord* pool_ = nullptr;            // released records, linked
  std::vector<std::unique_ptr<KeypointRecord[]>> recordBlocks_;
  size_t recordsLeftInBlock_ = 0;
};
