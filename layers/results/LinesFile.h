#pragma once
// Lines files (".MivuLines"): the polylines of a line layer in world
// coordinates, double precision, without colours.
//
// Layout (little-endian): the tagged header "MLIN" version 1; the line
// count L (8 bytes, unsigned); L records. A record is a kind byte; kind 0
// is followed by the point count N (8 bytes, unsigned) and N points of
// three doubles (x, y, z). A record of any other kind is that one byte.
//
// Reading checks every count against the bytes left before anything is
// sized: a file whose counts do not fit, or that ends inside a record, is
// refused as a whole.

#include "core/BPath.h"
#include "layers/LineArrays.h"

#include <Eigen/Core>

#include <vector>

// One record as read: its position among all records (skipped ones count)
// and, for kind 0, its points in world coordinates.
struct LinesFileRecord {
  size_t recordIndex = 0;
  std::vector<Eigen::Vector3d> worldPoints;
};

enum class LinesFileStatus {
  Read,          // every record read
  CannotOpen,    // no such file, or not a regular file (nothing logged)
  WrongVersion,  // not "MLIN" version 1 (WARN "Can not load this version of file <path>")
  Damaged,       // a count past the bytes left or a file cut short (WARN naming the path)
};

// The kind-0 records of the file, in file order; `records` is replaced only
// when the status is Read.
LinesFileStatus readLinesFile(const BPath& path, std::vector<LinesFileRecord>& records);

// Writes every line as a kind-0 record, each stored point widened to double
// plus `offset`. Under a temporary name renamed into place: false, with the
// old file untouched, when the file cannot be created or any write or the
// close fails.
bool writeLinesFile(const BPath& path, const std::vector<LineArrays>& lines, const Eigen::Vector3d& offset);
