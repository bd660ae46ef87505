#pragma once
// The part of a mesh worth rasterising into a height map: the triangles
// whose x-y box, widened by one cell, meets the map's extent. The others
// cannot reach a cell of the map (HeightMap::renderTriangle visits cells
// within one cell of a triangle's box), so the map comes out the same.

#include <cstddef>
#include <vector>

class HeightMap;
class TriangleBuckets;

// Three indices per kept triangle, in the input's order; triangles with an
// index beyond the `vertexCount` vertices (x y z floats each) are left out.
std::vector<unsigned> trianglesReaching(const HeightMap& map, const float* vertices, size_t vertexCount,
                                        const unsigned* triangles, size_t indexCount);

// The same triangles, in the same order, found through buckets built once
// for the mesh: only the buckets whose box meets the map's extent are read.
std::vector<unsigned> trianglesReaching(const HeightMap& map, const TriangleBuckets& buckets);
