#pragma once
// The entries of a YAML map in ascending byte order of their key texts, the
// order in which the project file's sections, keys and filters are visited
// (so where two keys set the same value, the one that sorts later wins).
// Entries with equal keys keep their document order; keys that are no single
// value sort as the empty text. A node that is not a map has no entries.

#include <yaml-cpp/yaml.h>

#include <vector>

struct YamlMapEntry {
  YAML::Node key;
  YAML::Node value;
};

std::vector<YamlMapEntry> sortedYamlMapEntries(const YAML::Node& map);
