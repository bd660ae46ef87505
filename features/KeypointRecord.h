#pragma once
// One keypoint found by the SIFT detector, in pixels of the detector's input
// image. Records form a singly linked list through `link`; the detector keeps
// released records in a pool and hands them out again.

struct alignas(16) KeypointRecord {
  float imageRow = 0;     // row: octave row x octave factor
  float imageCol = 0;     // column: octave column x octave factor
  float sigma = 0;        // Gaussian sigma in input pixels: octave sigma x octave factor
  float angle = 0;        // orientation in radians in [-pi, pi], counter-clockwise, y up
  float descriptorValues[128];  // 4 x 4 cells x 8 orientations, unit length
  KeypointRecord* link = nullptr;  // next record of the list; null at the end
  float peakValue = 0;    // signed difference-of-Gaussian value of the detection sample
};
