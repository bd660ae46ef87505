#pragma once
// The view graph of the dense step and its partition into overlapping groups.
//
// Nodes are the cameras of a view list (node i = views[i]); the weight of an
// edge counts the tie points that both cameras observe. The graph is
// symmetric, has no self-loops and holds only edges of weight 1 or more.
//
// The partition splits the graph with the METIS partitioner (Debian's
// `gpmetis`, recursive bisection) into N / viewsPerPart + 1 parts and then
// widens every part by the strongest outside neighbour of each member, so
// that neighbouring groups overlap.
//
// Files, in the caller's folder (both stay after the call):
//   "_sfm_graph_temp.txt": "N E 1", then one line per node listing
//     "<neighbour + 1> <weight> " for each neighbour in ascending order;
//   "_sfm_graph_temp.txt.part.<P>": the partitioner's result, one 0-based
//     part number per node.

#include "core/BPath.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class ViewGraphScene;

using ViewGraph = std::vector<std::map<size_t, size_t>>;  // node -> (neighbour -> weight)

// Replaces `graph` by the view graph of the listed cameras. Cameras not in
// the list contribute nothing; a camera listed twice keeps its last node.
// Two views of one tie point on the same camera add no weight: they are
// counted and logged once at WARN "<n> duplicate views were found!".
// Always true.
bool buildViewGraph(ViewGraph& graph, const ViewGraphScene& scene, const std::vector<size_t>& views);

// The number of parts for N nodes: N / viewsPerPart + 1 (viewsPerPart >= 1).
int viewGraphPartCount(size_t nodeCount, size_t viewsPerPart);

// Writes the graph file; false when it cannot be written completely.
bool writeViewGraphFile(const ViewGraph& graph, const BPath& path);

// Fills `parts` (sorted node lists, possibly overlapping) and returns true;
// with one part no file is written and no program is run. False, with P
// empty parts (none for viewsPerPart 0), when the partition could not be
// made: viewsPerPart 0, the graph file cannot be written, the graph has no
// edge, the partitioner cannot be started or fails, or its result is
// missing, holds other than N numbers or a part number outside 0 .. P - 1.
// `partitioner` is the program (looked up on PATH without a '/').
bool partitionViewGraph(const ViewGraph& graph, size_t viewsPerPart, const BPath& folder,
                        std::vector<std::vector<size_t>>& parts, const std::string& partitioner = "gpmetis");
