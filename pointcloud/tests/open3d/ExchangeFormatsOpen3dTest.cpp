// Our OBJ files as Open3D reads them and Open3D's as ours reads them; DXF
// and CSV files written by GDAL's drivers as our readers take them.

#include "FakePointCloudHost.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/CsvPointImport.h"
#include "pointcloud/DxfReader.h"
#include "pointcloud/ImportCsvRequest.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/LayerPointCloudDouble.h"
#include "pointcloud/ObjFiles.h"

#include <gdal.h>
#include <ogr_api.h>
#include <open3d/geometry/Image.h>
#include <open3d/geometry/TriangleMesh.h>
#include <open3d/io/TriangleMeshIO.h>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/Texture2D>

#include <gtest/gtest.h>

#include <random>

namespace {

// Fixture for exchanges with Open3D and GDAL; each test gets a temporary folder and fake hosts
// that collect what a reader hands over.
class ExchangeFormats : public TempFolderTest {
 protected:
  // Registers GDAL's drivers once for the suite, which GDALGetDriverByName needs in order to find
  // DXF and CSV.
  static void SetUpTestSuite() { GDALAllRegister(); }
  static const osg::Geometry* geometryOf(const osg::ref_ptr<osg::Geode>& geode) {
    return geode->getDrawable(0)->asGeometry();
  }
  // Returns null when the geometry has no state set or texture unit 0 holds no Texture2D.
  static osg::Image* textureImageOf(const osg::ref_ptr<osg::Geode>& geode) {
    const osg::StateSet* state = geometryOf(geode)->getStateSet();
    const auto* texture =
        state ? dynamic_cast<const osg::Texture2D*>(state->getTextureAttribute(0, osg::StateAttribute::TEXTURE))
              : nullptr;
    return texture ? const_cast<osg::Image*>(texture->getImage()) : nullptr;
  }

  // Records the model offset, the lines layers and the point cloud layers that the DXF reader
  // adds.
  FakeHosts hosts;
};

// A small textured grid mesh with a patterned RGB texture.
struct TexturedMesh {
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec2Array> texCoords = new osg::Vec2Array;
  // Indices into vertices and texCoords, three per triangle.
  osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
  // Filled as an 8 by 4 RGB image by makeTexturedMesh.
  osg::ref_ptr<osg::Image> image = new osg::Image;
};

// Builds a 4 by 4 grid spaced 2.5 apart with random heights and texture coordinates; the fixed
// seed makes every run produce the same mesh and texture.
TexturedMesh makeTexturedMesh() {
  TexturedMesh mesh;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> height(0, 5);
  const int n = 4;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      mesh.vertices->push_back(osg::Vec3(float(i) * 2.5f, float(j) * 2.5f, height(random)));
      // i / (n - 1) maps columns 0..3 to 0, 1/3, 2/3 and 1, so the outer vertices reach the
      // texture's edges.
      mesh.texCoords->push_back(osg::Vec2(float(i) / (n - 1), float(j) / (n - 1)));
    }
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      // Each grid cell becomes two triangles; for the first cell a = 0 gives 0 1 5 and 0 5 4, and
      // the 9 cells give 18 triangles.
      const unsigned a = unsigned(j * n + i);
      for (unsigned v : {a, a + 1, a + unsigned(n) + 1, a, a + unsigned(n) + 1, a + unsigned(n)})
        mesh.triangles->push_back(v);
    }
  mesh.image->allocateImage(8, 4, 1, GL_RGB, GL_UNSIGNED_BYTE);
  std::uniform_int_distribution<int> byte(0, 255);
  // Texture bytes are drawn after the heights from the same generator, so reordering the loops
  // changes both.
  for (int t = 0; t < 4; ++t)
    for (int s = 0; s < 8; ++s)
      for (int c = 0; c < 3; ++c) mesh.image->data(s, t)[c] = static_cast<unsigned char>(byte(random));
  return mesh;
}

TEST_F(ExchangeFormats, Open3dReadsOurTexturedObj) {
  const TexturedMesh mesh = makeTexturedMesh();
  // Wraps the image in a texture so writeObjFile writes it with the mesh.
  osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(mesh.image);
  ASSERT_TRUE(writeObjFile(path("mesh.obj"), mesh.vertices.get(), nullptr, mesh.texCoords.get(), mesh.triangles.get(),
                           nullptr, texture.get()));
  open3d::geometry::TriangleMesh read;
  ASSERT_TRUE(open3d::io::ReadTriangleMesh(path("mesh.obj").string(), read));
  // Open3D keeps one UV per triangle corner, so it has as many UVs as our index list has entries.
  ASSERT_EQ(read.triangles_.size(), mesh.triangles->size() / 3);
  ASSERT_EQ(read.triangle_uvs_.size(), mesh.triangles->size());
  for (size_t t = 0; t < read.triangles_.size(); ++t)
    for (int k = 0; k < 3; ++k) {
      // Vertices are compared through each triangle's corners rather than by index, so the test
      // holds however Open3D numbers them; positions must match exactly.
      const unsigned ours = (*mesh.triangles)[3 * t + size_t(k)];
      const osg::Vec3& v = (*mesh.vertices)[ours];
      ASSERT_EQ(read.vertices_[size_t(read.triangles_[t][k])], Eigen::Vector3d(v.x(), v.y(), v.z())) << t;
      const osg::Vec2& uv = (*mesh.texCoords)[ours];
      ASSERT_NEAR(read.triangle_uvs_[3 * t + size_t(k)].x(), uv.x(), 1e-6) << t;
      ASSERT_NEAR(read.triangle_uvs_[3 * t + size_t(k)].y(), uv.y(), 1e-6) << t;
    }
  // Open3D adds a default material before the file's own.
  ASSERT_FALSE(read.textures_.empty());
  const open3d::geometry::Image& image = read.textures_.back();
  ASSERT_EQ(image.width_, 8);
  ASSERT_EQ(image.height_, 4);
  ASSERT_EQ(image.num_of_channels_, 3);
  // Open3D keeps its images with the bottom row first, as OpenSceneGraph does.
  for (int row = 0; row < 4; ++row)
    for (int s = 0; s < 8; ++s)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(image.data_[size_t((row * 8 + s) * 3 + c)], mesh.image->data(s, row)[c]) << row << " " << s;
}

TEST_F(ExchangeFormats, WeReadATexturedObjThatOpen3dWrote) {
  const TexturedMesh source = makeTexturedMesh();
  open3d::geometry::TriangleMesh mesh;
  // Copies the same mesh into Open3D, with UVs stored per corner in triangle order.
  for (const osg::Vec3& v : *source.vertices) mesh.vertices_.emplace_back(v.x(), v.y(), v.z());
  for (size_t t = 0; t < source.triangles->size() / 3; ++t) {
    mesh.triangles_.emplace_back(int((*source.triangles)[3 * t]), int((*source.triangles)[3 * t + 1]),
                                 int((*source.triangles)[3 * t + 2]));
    for (int k = 0; k < 3; ++k) {
      const osg::Vec2& uv = (*source.texCoords)[(*source.triangles)[3 * t + size_t(k)]];
      mesh.triangle_uvs_.emplace_back(uv.x(), uv.y());
    }
  }
  open3d::geometry::Image image;
  // 8 wide, 4 high, 3 channels of one byte each, filled row by row in the same bottom-first order
  // as the OSG image.
  image.Prepare(8, 4, 3, 1);
  for (int row = 0; row < 4; ++row)
    for (int s = 0; s < 8; ++s)
      for (int c = 0; c < 3; ++c) image.data_[size_t((row * 8 + s) * 3 + c)] = source.image->data(s, row)[c];
  mesh.textures_.push_back(image);
  // Every triangle uses material 0, the single texture.
  mesh.triangle_material_ids_.assign(mesh.triangles_.size(), 0);
  // Writes ASCII with triangle UVs and without normals or vertex colours.
  ASSERT_TRUE(open3d::io::WriteTriangleMesh(path("open3d.obj").string(), mesh, true, false, false, false, true));

  const osg::ref_ptr<osg::Geode> geode = readObjGeode(path("open3d.obj"), false);
  ASSERT_TRUE(geode);
  const auto* vertices = static_cast<const osg::Vec3Array*>(geometryOf(geode)->getVertexArray());
  const auto* texCoords = static_cast<const osg::Vec2Array*>(geometryOf(geode)->getTexCoordArray(0));
  // Our reader may number vertices differently, so positions and UVs are compared through the
  // triangle indices.
  const auto* triangles = static_cast<const osg::DrawElementsUInt*>(geometryOf(geode)->getPrimitiveSet(0));
  ASSERT_TRUE(texCoords);
  ASSERT_EQ(triangles->size(), source.triangles->size());
  for (size_t i = 0; i < triangles->size(); ++i) {
    const unsigned ours = (*source.triangles)[i];
    // Open3D writes six significant digits.
    const osg::Vec3 difference = (*vertices)[(*triangles)[i]] - (*source.vertices)[ours];
    // With coordinates below 10, six significant digits keep each error well under 1e-4.
    ASSERT_LT(difference.length(), 1e-4) << i;
    const osg::Vec2& uv = (*texCoords)[(*triangles)[i]];
    ASSERT_NEAR(uv.x(), (*source.texCoords)[ours].x(), 1e-6) << i;
    ASSERT_NEAR(uv.y(), (*source.texCoords)[ours].y(), 1e-6) << i;
  }
  osg::Image* read = textureImageOf(geode);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->s(), 8);
  ASSERT_EQ(read->t(), 4);
  // Rows are compared at equal t because both libraries keep the bottom row first.
  for (int t = 0; t < 4; ++t)
    for (int s = 0; s < 8; ++s)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(read->data(s, t)[c], source.image->data(s, t)[c]) << t << " " << s;
}

TEST_F(ExchangeFormats, WeReadDxfFilesWrittenByGdal) {
  GDALDriverH driver = GDALGetDriverByName("DXF");
  ASSERT_TRUE(driver);
  const BPath file = path("gdal.dxf");
  // The DXF driver writes vectors, so the raster size and band count are zero.
  GDALDatasetH dataset = GDALCreate(driver, file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_TRUE(dataset);
  OGRLayerH layer = GDALDatasetCreateLayer(dataset, "entities", nullptr, wkbUnknown, nullptr);
  ASSERT_TRUE(layer);
  // Sets the DXF layer through the driver's Layer field; SetGeometryDirectly hands the geometry to
  // the feature, which frees it on destroy.
  const auto add = [layer](const char* dxfLayer, OGRGeometryH geometry) {
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGR_F_SetFieldString(feature, OGR_F_GetFieldIndex(feature, "Layer"), dxfLayer);
    OGR_F_SetGeometryDirectly(feature, geometry);
    EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
    OGR_F_Destroy(feature);
  };
  const std::vector<Eigen::Vector3d> road = {{500010.25, 6000020.5, 101.5}, {500030, 6000040, 99.25},
                                             {500050.125, 6000041, 103}};
  const std::vector<Eigen::Vector3d> ridge = {{500100, 6000100, 150}, {500110, 6000090, 151.75}};
  for (const auto* line : {&road, &ridge}) {
    OGRGeometryH geometry = OGR_G_CreateGeometry(wkbLineString25D);
    for (const Eigen::Vector3d& p : *line) OGR_G_AddPoint(geometry, p.x(), p.y(), p.z());
    // Lines go on Roads and Ridges and points on Spots, so the reader must split them by layer.
    add(line == &road ? "Roads" : "Ridges", geometry);
  }
  const std::vector<Eigen::Vector3d> spots = {{500001.5, 6000002.5, 10.75}, {500003, 6000004, 12}};
  for (const Eigen::Vector3d& p : spots) {
    OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint25D);
    OGR_G_SetPoint(point, 0, p.x(), p.y(), p.z());
    add("Spots", point);
  }
  // Closing the dataset finishes the file before it is read.
  GDALClose(dataset);

  // The reader takes this model offset, so lines come back in local float coordinates.
  hosts.model.setOffset({500000, 6000000, 0});
  ASSERT_TRUE(readDxfFile(file, false));
  // Lines layers are expected sorted by name, Ridges before Roads, not in writing order.
  ASSERT_EQ(hosts.model.linesLayers.size(), 2u);  // "Ridges", "Roads"
  EXPECT_EQ(hosts.model.linesLayers[0].first, "Ridges");
  EXPECT_EQ(hosts.model.linesLayers[1].first, "Roads");
  for (const auto& [expected, created] :
       {std::make_pair(&ridge, &hosts.model.linesLayers[0].second), std::make_pair(&road, &hosts.model.linesLayers[1].second)}) {
    ASSERT_EQ(created->size(), 1u);
    const osg::Vec3Array& points = *(*created)[0].vertices;
    ASSERT_EQ(points.size(), expected->size());
    for (size_t i = 0; i < points.size(); ++i) {
      // For the first road point 500010.25 - 500000 gives 10.25, then each coordinate is cast to
      // float.
      const Eigen::Vector3d local = (*expected)[i] - Eigen::Vector3d(500000, 6000000, 0);
      EXPECT_EQ(points[i], osg::Vec3(float(local.x()), float(local.y()), float(local.z()))) << i;
    }
  }
  ASSERT_EQ(hosts.pointCloud.addedLayers.size(), 1u);
  EXPECT_EQ(hosts.pointCloud.addedLayers[0].first->getName(), "Spots");
  std::vector<Eigen::Vector3d> world;
  // The cast expects the Spots layer to keep double world coordinates, so the spots must come back
  // exactly.
  static_cast<LayerPointCloudDouble*>(hosts.pointCloud.addedLayers[0].first.get())->getWorldVertices(world);
  EXPECT_EQ(world, spots);
}

TEST_F(ExchangeFormats, WeImportTablesWrittenByGdalsCsvDriver) {
  GDALDriverH driver = GDALGetDriverByName("CSV");
  ASSERT_TRUE(driver);
  const BPath file = path("points.csv");
  GDALDatasetH dataset = GDALCreate(driver, file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_TRUE(dataset);
  OGRLayerH layer = GDALDatasetCreateLayer(dataset, "points", nullptr, wkbNone, nullptr);
  ASSERT_TRUE(layer);
  // Three real fields for the coordinates, then a string field at column 3 for the label.
  for (const char* name : {"easting", "northing", "elevation"}) {
    OGRFieldDefnH field = OGR_Fld_Create(name, OFTReal);
    ASSERT_EQ(OGR_L_CreateField(layer, field, TRUE), OGRERR_NONE);
    OGR_Fld_Destroy(field);
  }
  OGRFieldDefnH labelField = OGR_Fld_Create("label", OFTString);
  ASSERT_EQ(OGR_L_CreateField(layer, labelField, TRUE), OGRERR_NONE);
  OGR_Fld_Destroy(labelField);
  const std::vector<Eigen::Vector3d> points = {{1000.5, 2000.25, 3.125}, {1002, 2004, 5}, {1001, 2003, -1.5}};
  // The comma and the quotes make the CSV driver quote those fields; the empty third label should
  // produce no label.
  const char* labels[] = {"a, with comma", "b \"quoted\"", ""};
  for (size_t i = 0; i < points.size(); ++i) {
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    for (int c = 0; c < 3; ++c) OGR_F_SetFieldDouble(feature, c, points[i][c]);
    OGR_F_SetFieldString(feature, 3, labels[i]);
    ASSERT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
    OGR_F_Destroy(feature);
  }
  GDALClose(dataset);

  ScriptedPromptService prompts;
  // Answers the import dialog: the first row is a header and labels come from column 3, counting
  // from 0.
  prompts.answerDialog<ImportCsvRequest>([](ImportCsvRequest& request) {
    request.values.hasHeader = true;
    request.values.labelColumn = 3;
    return true;
  });
  const std::shared_ptr<LayerPointCloud> cloud = loadCsvPointLayer(file, false, false);
  ASSERT_TRUE(cloud);
  const osg::Vec3Array& vertices = *cloud->getVertices();
  ASSERT_EQ(vertices.size(), points.size());
  // Coordinates are compared after conversion to float; these values are exact in float.
  for (size_t i = 0; i < points.size(); ++i)
    EXPECT_EQ(vertices[i], osg::Vec3(float(points[i].x()), float(points[i].y()), float(points[i].z()))) << i;
  // Only the two non-empty labels are kept.
  ASSERT_EQ(cloud->getLabels().size(), 2u);
  EXPECT_EQ(cloud->getLabels()[0].text, "a, with comma");
  EXPECT_EQ(cloud->getLabels()[1].text, "b \"quoted\"");
}

}  // namespace
