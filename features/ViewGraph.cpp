/*
 * Builds a weighted, symmetric view graph from tie points and splits it into overlapping node
 * groups with an external partitioner. buildViewGraph fills the graph that writeViewGraphFile and
 * partitionViewGraph read. partitionViewGraph writes the graph file, deletes any stale result,
 * runs the program and checks its result through readPartition. Only then does it use that result
 * to index the parts and widen each part. The edge count in the file header comes from
 * undirectedEdgeCount, so the file and the header agree only for a symmetric graph.
 */
#include "features/ViewGraph.h"

#include "core/BufferedFileReader.h"
#include "core/CommandRunner.h"
#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "features/ViewGraphScene.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <sstream>

namespace {

constexpr const char* kGraphFileName = "_sfm_graph_temp.txt";

// Each edge is stored at both ends, so it is counted only where the neighbour index is below the
// node: edge {2, 5} counts at node 5 and is skipped at node 2.
size_t undirectedEdgeCount(const ViewGraph& graph) {
  size_t edges = 0;
  for (size_t i = 0; i < graph.size(); ++i) {
    for (const auto& neighbour : graph[i]) {
      if (neighbour.first < i) ++edges;
    }
  }
  return edges;
}

// The partitioner's result: exactly `nodeCount` part numbers, each below
// `partCount`. False (after an ERROR line) otherwise.
bool readPartition(const BPath& path, size_t nodeCount, int partCount, std::vector<size_t>& partOfNode) try {
  BufferedFileReader reader(path);
  if (!reader.isOpen()) {
    LOG_ERROR("The partitioner wrote no result " << quotedPathForLog(path));
    return false;
  }
  partOfNode.clear();
  for (;;) {
    const char* token = reader.nextToken();
    // An empty token is taken as the end of the result.
    if (*token == '\0') {
      reader.endToken();
      break;
    }
    // strtoull sets errno only on overflow, so a stale ERANGE left from earlier would otherwise
    // refuse a valid number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long part = std::strtoull(token, &end, 10);
    // strtoull accepts a leading minus and negates the value, so "-1" is refused explicitly. A
    // nonzero *end refuses trailing text such as "3x", and with partCount 4 the number "4" fails
    // the range check.
    const bool ok = *token != '-' && *end == '\0' && errno == 0 && part < static_cast<unsigned long long>(partCount);
    reader.endToken();
    // Too many numbers are refused before the push, so partOfNode never grows past nodeCount.
    if (!ok || partOfNode.size() == nodeCount) {
      LOG_ERROR("The partition result " << quotedPathForLog(path) << " does not fit the graph");
      return false;
    }
    partOfNode.push_back(static_cast<size_t>(part));
  }
  if (partOfNode.size() != nodeCount) {
    LOG_ERROR("The partition result " << quotedPathForLog(path) << " holds " << partOfNode.size()
                                      << " part numbers for " << nodeCount << " nodes");
    return false;
  }
  return true;
} catch (const std::bad_alloc&) {
  logNotEnoughMemoryToRead(path);
  return false;
}

}  // namespace

bool buildViewGraph(ViewGraph& graph, const ViewGraphScene& scene, const std::vector<size_t>& views) {
  const size_t cameraCount = scene.getNumCameras();
  // cameraCount marks "not in the view list". A camera listed twice ends with its last node,
  // because later writes overwrite earlier ones, and list entries at or above cameraCount are
  // ignored.
  std::vector<size_t> nodeOfCamera(cameraCount, cameraCount);
  for (size_t i = 0; i < views.size(); ++i) {
    if (views[i] < cameraCount) nodeOfCamera[views[i]] = i;
  }
  graph.assign(views.size(), {});

  size_t duplicates = 0;
  std::vector<size_t> cameras;
  const size_t tiePoints = scene.getNumTiePoints();
  for (size_t t = 0; t < tiePoints; ++t) {
    scene.getTiePointCameras(t, cameras);
    for (size_t p = 0; p < cameras.size(); ++p) {
      // Camera indices out of range also map to the marker, so they are skipped instead of
      // indexing past nodeOfCamera.
      const size_t e = cameras[p] < cameraCount ? nodeOfCamera[cameras[p]] : cameraCount;
      if (e == cameraCount) continue;
      for (size_t q = p + 1; q < cameras.size(); ++q) {
        const size_t f = cameras[q] < cameraCount ? nodeOfCamera[cameras[q]] : cameraCount;
        if (f == cameraCount) continue;
        // Each node belongs to one camera, so e == f means two views of this tie point lie on the
        // same camera.
        if (e == f) {
          ++duplicates;
          continue;
        }
        // Both directions are incremented to keep the graph symmetric. A tie point seen by cameras
        // A, B and C adds 1 to AB, AC and BC.
        ++graph[e][f];
        ++graph[f][e];
      }
    }
  }
  if (duplicates > 0) LOG_WARN(duplicates << " duplicate views were found!");
  return true;
}

// Integer division plus one: 10 nodes with 4 per part gives 3 parts, and 8 nodes also gives 3.
// viewsPerPart must not be 0; partitionViewGraph checks this before calling.
int viewGraphPartCount(size_t nodeCount, size_t viewsPerPart) {
  return static_cast<int>(nodeCount / viewsPerPart + 1);
}

bool writeViewGraphFile(const ViewGraph& graph, const BPath& path) {
  std::ostringstream out;
  // The trailing 1 in the header is the weighted-edges format flag. Neighbours are written 1-based
  // and come out ascending in map order.
  out << graph.size() << ' ' << undirectedEdgeCount(graph) << " 1\n";
  for (const auto& neighbours : graph) {
    for (const auto& [neighbour, weight] : neighbours) out << neighbour + 1 << ' ' << weight << ' ';
    out << '\n';
  }
  const std::string text = out.str();
  return writeFileBytes(path.string(), ByteBuffer(text.begin(), text.end()));
}

bool partitionViewGraph(const ViewGraph& graph, size_t viewsPerPart, const BPath& folder,
                        std::vector<std::vector<size_t>>& parts, const std::string& partitioner) {
  parts.clear();
  // Refused here because viewGraphPartCount would divide by zero.
  if (viewsPerPart == 0) {
    LOG_ERROR("Partitioning the view graph needs at least one view per part");
    return false;
  }
  const size_t nodeCount = graph.size();
  LOG_INFO("Num nodes: " << nodeCount);
  const int partCount = viewGraphPartCount(nodeCount, viewsPerPart);
  LOG_INFO("Splitting into " << partCount << " parts");
  parts.assign(size_t(partCount), {});
  // A single part takes every node in order and needs no file or program.
  if (partCount == 1) {
    for (size_t i = 0; i < nodeCount; ++i) parts[0].push_back(i);
    return true;
  }

  const size_t edgeCount = undirectedEdgeCount(graph);
  if (edgeCount == 0) {
    LOG_ERROR("The view graph has no edges and cannot be partitioned");
    return false;
  }
  const BPath graphPath = folder / kGraphFileName;
  std::string why;
  // The watch exists before the writes so that writeFailureReason can describe a failed write.
  // `why` is set only by ensureDirectoryExists.
  const FileWriteFailureWatch watch;
  if (!ensureDirectoryExists(folder, why) || !writeViewGraphFile(graph, graphPath)) {
    LOG_ERROR("Can not write the view graph " << quotedPathForLog(graphPath)
                                              << (why.empty() ? writeFailureReason(watch, graphPath) : ": " + why));
    return false;
  }
  size_t neighbourEntries = 0;
  for (const auto& neighbours : graph) neighbourEntries += neighbours.size();
  LOG_INFO("nEdges2 = " << neighbourEntries);

  // A result left by an earlier run must not pass for this one.
  const BPath resultPath = BPath(graphPath).concat(".part." + std::to_string(partCount));
  std::error_code error;
  // The remove error is ignored; the exists check that follows decides whether to stop.
  std::filesystem::remove(resultPath, error);
  if (std::filesystem::exists(resultPath, error)) {
    LOG_ERROR("Can not remove the old partition " << quotedPathForLog(resultPath));
    return false;
  }
  const int status = runCommandPiped({partitioner, "-ptype=rb", graphPath.string(), std::to_string(partCount)});
  if (status != 0) {
    LOG_ERROR("The partitioner " << partitioner << " failed with exit status " << status);
    return false;
  }
  std::vector<size_t> partOfNode;
  if (!readPartition(resultPath, nodeCount, partCount, partOfNode)) return false;
  // readPartition has checked every entry is below partCount, so this indexing stays in range.
  for (size_t i = 0; i < nodeCount; ++i) parts[partOfNode[i]].push_back(i);

  // Widen each part by the strongest outside neighbour (lowest index on equal
  // weights) of each member read from the result.
  std::vector<char> isMember(nodeCount, 0);
  for (std::vector<size_t>& part : parts) {
    // Extension is done from a copy, so neighbours added to this part are not extended in turn.
    // Because the comparison is strict and neighbours come in ascending order, neighbours of
    // weights {3: 5, 7: 5} pick 3.
    const std::vector<size_t> members = part;
    for (size_t m : members) isMember[m] = 1;
    for (size_t m : members) {
      size_t best = nodeCount;
      size_t bestWeight = 0;
      for (const auto& [neighbour, weight] : graph[m]) {
        if (!isMember[neighbour] && weight > bestWeight) {
          best = neighbour;
          bestWeight = weight;
        }
      }
      if (best != nodeCount) part.push_back(best);
    }
    // The marks are cleared so the next part starts from all zeros.
    for (size_t m : members) isMember[m] = 0;
    std::sort(part.begin(), part.end());
    // Two members may pick the same outside neighbour, or one that another member already added;
    // sort and unique leave one copy.
    part.erase(std::unique(part.begin(), part.end()), part.end());
  }
  return true;
}
