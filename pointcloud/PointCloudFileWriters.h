#pragma once
// The point-cloud library's geometry file writers behind the layers' saves
// (layers/LayerFileWriters.h): PLY (plain and with the save dialog's
// options), XYZ and TIN. The OBJ and LAS calls refuse, with an ERROR, until
// their writers join.
//
// registerPointCloudFileWriters() installs them, once, for the whole
// process: the application calls it at start, tests themselves.

#include "layers/LayerFileWriters.h"

class PointCloudFileWriters : public LayerFileWriters {
 public:
  // The stored vertices with the world offset in the offset comment;
  // `offset` is not used (the comment carries it).
  bool writePlyFile(const BPath& filename, bool binary, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                    const osg::Vec4ubArray* colors, const osg::DrawElementsUInt* faces,
                    const Eigen::Vector3d* offset) override;
  bool writePlyWithOptions(const BPath& filename, const SaveOptions& options,
                           const std::vector<Eigen::Vector3d>& worldPoints, const osg::Vec3Array* normals,
                           const osg::Vec4ubArray* colors, const osg::DrawElementsUInt* faces) override;
  bool writeXyzFile(const BPath& filename, const osg::Vec3Array* points, const osg::Vec4ubArray* colors,
                    const Eigen::Vector3d* offset, char separator, bool header) override;
  bool writeXyzFile(const BPath& filename, const std::vector<Eigen::Vector3d>& points,
                    const osg::Vec4ubArray* colors, const Eigen::Vector3d* origin, char separator,
                    bool header) override;
  bool writeTinFile(const BPath& filename, const osg::Vec3Array* vertices, const osg::DrawElementsUInt* triangles,
                    const Eigen::Vector3d* offset) override;
  bool writeObjFile(const BPath& filename, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                    const osg::Vec2Array* texCoords, const osg::DrawElementsUInt* triangles,
                    const Eigen::Vector3d* offset, const BPath& textureName) override;
  bool writeObjFile(const BPath& filename, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                    const osg::Vec2Array* texCoords, const osg::DrawElementsUInt* triangles,
                    const Eigen::Vector3d* offset, osg::Texture2D* texture) override;
  bool writeObjFile(const BPath& filename, const std::vector<Eigen::Vector3d>& worldPoints,
                    const osg::Vec3Array* normals, const osg::Vec2Array* texCoords,
                    const osg::DrawElementsUInt* triangles, const Eigen::Vector3d* origin,
                    osg::Texture2D* texture) override;
  bool writeLasFile(const BPath& filename, const std::vector<Eigen::Vector3d>& points, const osg::Vec4ubArray* colors,
                    const std::vector<unsigned char>* classes) override;
  bool writeLasFile(const BPath& filename, const osg::Vec3Array* points, const osg::Vec4ubArray* colors,
                    const std::vector<unsigned char>* classes, const Eigen::Vector3d* offset) override;
  bool writeLasTiles(const BPath& filename, double tileWidth, const std::vector<Eigen::Vector3d>& points,
                     const osg::Vec4ubArray* colors, const std::vector<unsigned char>* classes,
                     const Eigen::Vector3d* origin) override;
};

void registerPointCloudFileWriters();
