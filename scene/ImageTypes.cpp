/*
 * The list is built once, on the first call, and shared by every caller.
 */
#include "scene/ImageTypes.h"

const std::vector<std::string>& defaultImageTypes() {
  static const std::vector<std::string> types = {"RGB", "Infrared", "Grayscale", "Other"};
  return types;
}
