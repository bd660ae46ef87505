// Meshes from the selection: Delaunay triangles through the real qdelaunay,
// single triangles, flipped windings, and the Poisson path with a stand-in
// program and with tools/poissonrecon.
#include "layers/PoissonReconstruction.h"
#include "layers/SelectableGeometry.h"

#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "layers/tests/RecordingFileWriters.h"
#include "layers/tests/TestSelectableLayer.h"

#include <gtest/gtest.h>

#include <QMetaObject>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Triangles = std::vector<std::array<unsigned, 3>>;

// Reads the triangle list three indices at a time. A layer without one gives an empty result, and
// the i + 2 bound drops any incomplete last group.
Triangles trianglesOf(const SelectableGeometry& layer) {
  Triangles out;
  const osg::DrawElementsUInt* t = layer.getPrimitiveSet(GL_TRIANGLES);
  if (!t) return out;
  for (size_t i = 0; i + 2 < t->size(); i += 3) out.push_back({(*t)[i], (*t)[i + 1], (*t)[i + 2]});
  return out;
}

// A selectable layer whose modified flag the test can clear.
class MeshLayer : public TestSelectableLayer {
 public:
  // The third option turns on normals and the fourth sets the primitive mode.
  explicit MeshLayer(GLenum mode = GL_POINTS, bool normals = false)
      : TestSelectableLayer(Options{true, true, normals, mode}) {}
  // Clears the flag the layer sets while being filled, so a test sees only what the call under
  // test changes.
  void clearModified() { modified = false; }
};

// Vertices at `points`, the listed ones selected.
std::unique_ptr<MeshLayer> meshLayerWith(const std::vector<osg::Vec3>& points, const std::vector<size_t>& selected,
                                     GLenum mode = GL_POINTS, bool normals = false) {
  auto layer = std::make_unique<MeshLayer>(mode, normals);
  // Every vertex gets an opaque black colour and an upright normal, whichever options the layer
  // has.
  for (size_t i = 0; i < points.size(); ++i)
    layer->addVertex(points[i], std::find(selected.begin(), selected.end(), i) != selected.end(),
                     osg::Vec4ub(0, 0, 0, 255), osg::Vec3(0, 0, 1));
  // Filling the layer sets the modified flag, so it is cleared here.
  layer->clearModified();
  return layer;
}

// Gives each test a temp folder, reached through path(), and its own host.
class DelaunaySelection : public TempFolderTest {
 protected:
  FakeLayerModelHost host;
};

// Selecting vertices 1, 3 and 4 gives the XY corners (0, 0), (4, 0) and (0, 3): one triangle,
// indexed by the layer's own vertex numbers. The four square corners give two triangles.
TEST_F(DelaunaySelection, ThreePointsAddOneTriangleAndASquareTwo) {
  struct Case {
    const char* name;
    std::vector<osg::Vec3> points;
    std::vector<size_t> selected;
    size_t triangles;
  };
  const Case cases[] = {
      {"three of five", {{9, 9, 0}, {0, 0, 1}, {5, 5, 5}, {4, 0, 2}, {0, 3, 3}}, {1, 3, 4}, 1},
      {"square corners", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 3}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = meshLayerWith(c.points, c.selected);
    ASSERT_TRUE(layer->triangulateSelectionDelaunayXY(path("temp")));
    const Triangles triangles = trianglesOf(*layer);
    ASSERT_EQ(triangles.size(), c.triangles);
    for (const auto& t : triangles) {
      // Each corner must be one of the selected vertex indices.
      for (unsigned corner : t) EXPECT_NE(std::find(c.selected.begin(), c.selected.end(), corner), c.selected.end());
      // Counter-clockwise from above: facing up.
      const osg::Vec3 ab = c.points[t[1]] - c.points[t[0]], ac = c.points[t[2]] - c.points[t[0]];
      // This is the z of ab × ac. It is positive when the corners run counter-clockwise seen from
      // +z. For (0, 0), (4, 0), (0, 3) it is 4*3 − 0*0 = 12.
      EXPECT_GT(ab.x() * ac.y() - ab.y() * ac.x(), 0);
    }
    EXPECT_TRUE(layer->isModified());
    // Triangulating in XY leaves every vertex position as it was.
    EXPECT_EQ((*layer->getVertices())[2], c.points[2]);  // heights untouched
    // The program's files are removed from the temp folder afterwards.
    EXPECT_TRUE(std::filesystem::is_empty(path("temp")));
  }
}

TEST_F(DelaunaySelection, ExistingTrianglesStay) {
  auto layer = meshLayerWith({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 0}, {6, 5, 0}, {5, 6, 0}}, {3, 4, 5}, GL_TRIANGLES);
  layer->addTriangle(0, 1, 2);
  // A new triangle is appended after the existing one, which keeps first place.
  ASSERT_TRUE(layer->triangulateSelectionDelaunayXY(path("temp")));
  const Triangles triangles = trianglesOf(*layer);
  ASSERT_EQ(triangles.size(), 2u);
  EXPECT_EQ(triangles[0], (std::array<unsigned, 3>{0, 1, 2}));
}

TEST_F(DelaunaySelection, TooFewOrCollinearPointsAddNothing) {
  {
    LogCapture log;
    auto layer = meshLayerWith({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 2});
    // Two selected points are refused before any program starts, so no temp path is logged.
    EXPECT_FALSE(layer->triangulateSelectionDelaunayXY(path("temp")));
    EXPECT_FALSE(log.containsPart("Using temp path"));  // no program started
    EXPECT_FALSE(layer->getPrimitiveSet(GL_TRIANGLES));
  }
  LogCapture log;
  // Three collinear points do reach the program, but no triangle comes back. The call warns and
  // leaves the layer unmodified.
  auto layer = meshLayerWith({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, {0, 1, 2});
  EXPECT_FALSE(layer->triangulateSelectionDelaunayXY(path("temp")));
  EXPECT_TRUE(log.containsPart("WARN - Could not file "));
  EXPECT_FALSE(layer->getPrimitiveSet(GL_TRIANGLES));
  EXPECT_FALSE(layer->isModified());
}

TEST_F(DelaunaySelection, FolderWithBlanksQuotesAndCommandSubstitution) {
  auto layer = meshLayerWith({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0, 1, 2});
  // The folder name holds blanks, quotes and a command substitution. The call must still
  // triangulate, and no "pwned" file may appear in the temp folder or the working directory, so
  // the name is never run as shell syntax.
  const BPath folder = path("a b \"q\" $(touch pwned) 'x'");
  ASSERT_TRUE(layer->triangulateSelectionDelaunayXY(folder));
  EXPECT_EQ(trianglesOf(*layer).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(path("pwned")));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(DelaunaySelection, ASlotReachedByName) {
  auto layer = meshLayerWith({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0, 1, 2});
  bool added = false;
  // A direct connection with Q_RETURN_ARG reads the bool result; BPath must be a registered meta
  // type for this to resolve.
  ASSERT_TRUE(QMetaObject::invokeMethod(layer.get(), "triangulateSelectionDelaunayXY", Qt::DirectConnection,
                                        Q_RETURN_ARG(bool, added), Q_ARG(BPath, path("temp"))));
  EXPECT_TRUE(added);
}

TEST(SingleTriangle, ThreeSelectedVerticesInAscendingOrder) {
  FakeLayerModelHost host;
  // The selection is given as 3, 0, 2; the triangle is stored in ascending order as 0, 2, 3.
  auto mesh = meshLayerWith({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {3, 0, 2}, GL_TRIANGLES);
  EXPECT_TRUE(mesh->addSingleTriangleFromSelection());
  EXPECT_EQ(trianglesOf(*mesh), (Triangles{{0, 2, 3}}));

  LogCapture log;
  auto two = meshLayerWith({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1}, GL_TRIANGLES);
  EXPECT_FALSE(two->addSingleTriangleFromSelection());
  // The warning gives the selected count; no triangle is added.
  EXPECT_TRUE(log.contains("WARN - Can not add triangle. Need 3 vertices selected, not 2"));
  EXPECT_TRUE(trianglesOf(*two).empty());

  auto points = meshLayerWith({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, GL_POINTS);
  // A point layer has no triangle list to add to.
  EXPECT_FALSE(points->addSingleTriangleFromSelection());  // no triangle list
}

TEST(FlipTriangles, OnlyFullySelectedTrianglesTwiceRestores) {
  FakeLayerModelHost host;
  // Vertices 0, 1 and 2 are selected, so triangle (0, 1, 2) is fully selected, while (0, 2, 3)
  // includes the unselected vertex 3.
  auto mesh = meshLayerWith({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2}, GL_TRIANGLES);
  mesh->addTriangle(0, 1, 2);
  mesh->addTriangle(0, 2, 3);
  const Triangles original = trianglesOf(*mesh);
  LogCapture log;
  mesh->flipNormalsOfSelectedTrianges();
  // Flipping swaps the last two corners: (0, 1, 2) becomes (0, 2, 1), and a second flip restores
  // it.
  EXPECT_EQ(trianglesOf(*mesh), (Triangles{{0, 2, 1}, {0, 2, 3}}));
  EXPECT_TRUE(log.contains("INFO - Flipped 1 triangle normals"));
  mesh->flipNormalsOfSelectedTrianges();
  EXPECT_EQ(trianglesOf(*mesh), original);

  log.clear();
  mesh->selectNone();
  mesh->clearModified();
  mesh->flipNormalsOfSelectedTrianges();
  EXPECT_TRUE(log.contains("INFO - Flipped 0 triangle normals"));
  // With nothing selected, no triangle flips, yet the layer is still marked modified.
  EXPECT_TRUE(mesh->isModified());  // the list is still marked for redrawing
  EXPECT_EQ(trianglesOf(*mesh), original);
}

// --- Poisson.

// A host whose bin folder and openFile the test controls.
class PoissonHost : public FakeLayerModelHost {
 public:
  // Returns whichever folder the test set as the location of the reconstruction program.
  BPath binFolder() const override { return bin; }
  bool openFile(const BPath& file, bool addToRecent, const Eigen::Vector3d* offset) override {
    // Reads the file's bytes during the call, as the temp folder is emptied once the
    // reconstruction returns.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A null offset is stored as NaNs, so a missing offset cannot equal any real one.
    opened.push_back({file, addToRecent, offset ? *offset : Eigen::Vector3d(NAN, NAN, NAN), text.str()});
    return openResult;
  }
  struct Opened {
    BPath file;
    bool addToRecent;
    Eigen::Vector3d offset;
    std::string content;
  };
  BPath bin;
  bool openResult = true;
  std::vector<Opened> opened;
};

// Writes the point file as the project's PLY writer lays it out: CR LF
// header lines, the offset comment, binary little-endian floats.
class PlyPointWriter : public RecordingFileWriters {
 public:
  bool writePlyFile(const BPath& filename, bool binary, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                    const osg::Vec4ubArray* colors, const osg::DrawElementsUInt* faces,
                    const Eigen::Vector3d* offset) override {
    // Lets the base class record the call first, then writes a real file for the program to read.
    RecordingFileWriters::writePlyFile(filename, binary, vertices, normals, colors, faces, offset);
    std::ofstream out(filename, std::ios::binary);
    out << "ply\r\n" << (binary ? "format binary_little_endian 1.0\r\n" : "format ascii 1.0\r\n")
        << "element vertex " << vertices->size() << "\r\n"
        << "property float x\r\nproperty float y\r\nproperty float z\r\n";
    if (normals) out << "property float nx\r\nproperty float ny\r\nproperty float nz\r\n";
    out << "comment offset 0 0 0\r\nend_header\r\n";
    // Each vertex's three position floats (12 bytes) are followed by its three normal floats when
    // normals are given.
    for (size_t i = 0; i < vertices->size(); ++i) {
      out.write(reinterpret_cast<const char*>((*vertices)[i].ptr()), 12);
      if (normals) out.write(reinterpret_cast<const char*>((*normals)[i].ptr()), 12);
    }
    // Reports the stream's state, so a failed write returns false.
    return bool(out);
  }
};

class PoissonSelection : public TempFolderTest {
 protected:
  // A stand-in program in the bin folder that records its arguments and
  // exits with `status`, writing a mesh when it succeeds.
  void fakeProgram(int status) {
    // Points the host's bin folder at a fresh folder holding the program under its expected name.
    std::filesystem::create_directories(path("bin"));
    host.bin = path("bin");
    const BPath script = path("bin") / kPoissonProgram;
    // The script writes each argument to args.txt, one per line. On success it writes "ply mesh"
    // to its fourth argument, the value after --out.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << path("args.txt").string()
                          << "'\n"
                          << (status == 0 ? "printf 'ply mesh' > \"$4\"\n" : "")
                          << "exit " << status << "\n";
    // Grants the owner all permissions, so the script can be executed.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  // Reads back the arguments the script recorded, one per line.
  std::vector<std::string> arguments() {
    std::ifstream in(path("args.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  PoissonHost host;
  PlyPointWriter writers;
};

// Four points with upright normals, three of them selected (0, 1, 3).
std::unique_ptr<MeshLayer> orientedPoints() {
  return meshLayerWith({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, {0, 1, 3}, GL_POINTS, true);
}

TEST_F(PoissonSelection, RunsTheProgramWithItsArgumentsAndOpensTheMesh) {
  fakeProgram(0);
  // The host offset is expected to be passed on to openFile, not written into the point file.
  host.setOffset({100, 200, 300});
  auto layer = orientedPoints();
  LogCapture log;
  ASSERT_TRUE(layer->triangulateSelectionPoisson(path("temp dir"), 9));
  const std::vector<std::string> args = arguments();
  // The seven arguments are --in and the point file, --out and the mesh file, then --depth 9
  // --ascii.
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(args[0], "--in");
  EXPECT_EQ(BPath(args[1]).filename(), "tempPoints.ply");
  EXPECT_EQ(args[2], "--out");
  EXPECT_EQ(BPath(args[3]).filename(), "tempMesh.ply");
  EXPECT_EQ(std::vector<std::string>(args.end() - 3, args.end()), (std::vector<std::string>{"--depth", "9", "--ascii"}));
  ASSERT_EQ(writers.calls.size(), 1u);
  // The point file is written in binary, without an offset.
  EXPECT_TRUE(writers.calls[0].binary);
  EXPECT_FALSE(writers.calls[0].offset);
  ASSERT_EQ(host.opened.size(), 1u);
  // The opened mesh holds the script's output; it is not added to the recent list.
  EXPECT_EQ(host.opened[0].content, "ply mesh");
  EXPECT_FALSE(host.opened[0].addToRecent);
  EXPECT_EQ(host.opened[0].offset, Eigen::Vector3d(100, 200, 300));
  EXPECT_TRUE(log.containsPart("INFO - Using temp path: "));
  // The temp folder, whose name contains a blank, is emptied afterwards.
  EXPECT_TRUE(std::filesystem::is_empty(path("temp dir")));
}

TEST_F(PoissonSelection, FailuresOpenNothing) {
  // With the script exiting with status 3, the call fails, warns and opens nothing.
  fakeProgram(3);
  {
    LogCapture log;
    auto layer = orientedPoints();
    EXPECT_FALSE(layer->triangulateSelectionPoisson(path("temp"), 9));
    EXPECT_TRUE(host.opened.empty());
    EXPECT_TRUE(log.containsPart("WARN - Could not file "));
  }
  {
    // Too few selected: nothing written or run.
    auto layer = meshLayerWith({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1}, GL_POINTS, true);
    writers.calls.clear();
    // With only two points selected, no point file is written.
    EXPECT_FALSE(layer->triangulateSelectionPoisson(path("temp"), 9));
    EXPECT_TRUE(writers.calls.empty());
  }
  {
    // Without normals: a WARN, nothing run.
    LogCapture log;
    auto layer = meshLayerWith({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    // The old args.txt is removed first, so its absence shows the program never ran.
    std::filesystem::remove(path("args.txt"));
    EXPECT_FALSE(layer->triangulateSelectionPoisson(path("temp"), 9));
    EXPECT_TRUE(log.containsPart("WARN - "));
    EXPECT_FALSE(std::filesystem::exists(path("args.txt")));
  }
  EXPECT_TRUE(host.opened.empty());
}

TEST_F(PoissonSelection, APointFileThatCanNotBeWrittenRunsNothing) {
  fakeProgram(0);
  std::filesystem::remove(path("args.txt"));
  // The writer refuses every write. The missing args.txt then shows the program was not started.
  struct FailingWriter : RecordingFileWriters {
    bool writePlyFile(const BPath&, bool, const osg::Vec3Array*, const osg::Vec3Array*, const osg::Vec4ubArray*,
                      const osg::DrawElementsUInt*, const Eigen::Vector3d*) override {
      return false;
    }
  } failing;
  auto layer = orientedPoints();
  EXPECT_FALSE(layer->triangulateSelectionPoisson(path("temp"), 9));
  EXPECT_FALSE(std::filesystem::exists(path("args.txt")));
  EXPECT_TRUE(host.opened.empty());
}

TEST_F(PoissonSelection, AProgramThatLeavesNoMeshFails) {
  std::filesystem::create_directories(path("bin"));
  host.bin = path("bin");
  const BPath script = path("bin") / kPoissonProgram;
  // This script exits 0 without writing a mesh; the call must still fail and warn.
  std::ofstream(script) << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  LogCapture log;
  auto layer = orientedPoints();
  EXPECT_FALSE(layer->triangulateSelectionPoisson(path("temp"), 9));
  EXPECT_TRUE(host.opened.empty());
  EXPECT_TRUE(log.containsPart("WARN - The surface reconstruction left no mesh"));
}

TEST_F(PoissonSelection, IndicesOutsideTheVerticesAreRefused) {
  fakeProgram(0);
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  for (const osg::Vec3& v : {osg::Vec3(0, 0, 0), osg::Vec3(1, 0, 0), osg::Vec3(0, 1, 0)}) vertices->push_back(v);
  osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
  normals->resize(3, osg::Vec3(0, 0, 1));
  // Index 3 is past the three vertices, and a null vertex array is refused too. Neither call
  // writes a point file.
  EXPECT_FALSE(poissonReconstructPoints(path("temp"), vertices.get(), normals.get(), {0, 1, 3}, 8, nullptr));
  EXPECT_FALSE(poissonReconstructPoints(path("temp"), nullptr, normals.get(), {0, 1, 2}, 8, nullptr));
  EXPECT_TRUE(writers.calls.empty());
}

#ifdef PELIMBRA_POISSONRECON_DIR
// The real program end to end: the point file as the PLY writer writes it,
// a mesh handed to openFile.
TEST_F(PoissonSelection, TheProgramReconstructsTheSelection) {
  // Uses the real program from the folder set at build time.
  host.bin = PELIMBRA_POISSONRECON_DIR;
  auto layer = std::make_unique<MeshLayer>(GL_POINTS, true);
  // A sphere of radius 1: positions and outward normals.
  const int rings = 20, segments = 40;
  // Rings 1 to 19 of 20 leave out the poles, where all 40 segments would meet. That gives 19*40 =
  // 760 points, each with its unit position as its outward normal.
  for (int r = 1; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const double theta = M_PI * r / rings, phi = 2 * M_PI * s / segments;
      const osg::Vec3 p(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                        float(std::cos(theta)));
      layer->addVertex(p, true, osg::Vec4ub(0, 0, 0, 255), p);
    }
  // Depth 5 is passed through as --depth 5.
  ASSERT_TRUE(layer->triangulateSelectionPoisson(path("temp"), 5));
  ASSERT_EQ(host.opened.size(), 1u);
  const std::string& mesh = host.opened[0].content;
  // The program's mesh must start with an ASCII PLY header with LF line endings and list faces as
  // vertex index lists.
  EXPECT_EQ(mesh.rfind("ply\nformat ascii 1.0\nelement vertex ", 0), 0u);
  EXPECT_NE(mesh.find("property list uchar int vertex_indices\nend_header\n"), std::string::npos);
}
#endif

}  // namespace
