/*
 * Gives the names of the LAS point classes 0 through 17 as one list, built once on first call,
 * where each name's position is its class code.
 */
#include "pointcloud/LasClassNames.h"

const std::vector<std::string>& lasClassNames() {
  static const std::vector<std::string> names{
      "never classified", "unclassified", "ground",      "low vegetation", "medium vegetation", "high vegetation",
      "building",         "noise",        "keypoint",    "water",          "rail",              "road surface",
      "overlap",          "wire guard",   "write conductor", "tower",      "wire connector",    "bridge deck"};
  return names;
}
