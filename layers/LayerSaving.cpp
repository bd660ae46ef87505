// Writing a geometry layer to files: the save types, the two dispatchers,
// the export-options dialogs and their writers, the direct writers and the
// LAS tiles.
#include "layers/LayerSimpleGeometry.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "core/SaveOptions.h"
#include "core/StringConversions.h"
#include "georef/GeographicCoordinateFrame.h"
#include "georef/HeightGrid.h"
#include "layers/LayerFileWriters.h"
#include "layers/LayerModelHost.h"
#include "layers/WorldCoordinatesQuestion.h"

#include <osg/Image>
#include <osg/Texture2D>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

namespace {

// Formats match their extension regardless of case, so ".PLY" selects the PLY writer.
bool isFormat(const std::string& format, const char* extension) { return equalsIgnoringCase(format, extension); }

// LAZ stays in the list of save types, but no LAZ file is ever written
// (DECISIONS: no compressor); refused before any question is asked.
bool refuseLaz(const BPath& filename) {
  // Logs the reason and returns false, so neither saveAs overload touches the modified flag.
  LOG_ERROR("Saving " << quotedPathForLog(filename)
                      << ": compressed LAS (LAZ) files can not be written; choose \"Las File (*.las)\"");
  return false;
}

// The OBJ writer's name: blanks in the leaf become underscores.
BPath objFileName(const BPath& filename) {
  // Only the leaf changes; blanks in folder names stay. "My Mesh.obj" becomes "My_Mesh.obj".
  std::string leaf = pathToString(filename.filename());
  std::replace(leaf.begin(), leaf.end(), ' ', '_');
  return filename.parent_path() / leaf;
}

// The layer's coordinate system for a file of its vertices plus `offset`
// (null: none added): only when those are world coordinates.
std::string spatialReferenceForOffset(const LayerSimpleGeometry& layer, const Eigen::Vector3d* offset) {
  // With an explicit offset, the file holds world coordinates exactly when that offset equals the
  // world offset; without one, only when no world offset is set. isZero(0) demands every component
  // be exactly zero.
  const Eigen::Vector3d world = globalOffsetOrZero();
  const bool worldCoordinates = offset ? *offset == world : world.isZero(0);
  return worldCoordinates ? layer.spatialReferenceWkt() : std::string();
}

}  // namespace

// Appends to the caller's list without clearing it; each entry pairs a file-dialog filter with the
// extension that saveAs takes as format. LAZ is listed, but saveAs refuses it.
void LayerSimpleGeometry::getSaveTypes(std::vector<std::pair<QString, std::string>>& saveTypes) {
  saveTypes.emplace_back("Ply File (*.ply)", ".ply");
  saveTypes.emplace_back("Xyz File (*.xyz)", ".xyz");
  saveTypes.emplace_back("Xyzrgb File (*.xyzrgb)", ".xyzrgb");
  saveTypes.emplace_back("Obj File (*.obj)", ".obj");
  saveTypes.emplace_back("Las File (*.las)", ".las");
  saveTypes.emplace_back("Laz File (*.laz)", ".laz");
  saveTypes.emplace_back("Tin File (*.tin)", ".tin");
}

// The interactive save: PLY, XYZ, XYZRGB, OBJ and LAS go through an options dialog. Any other
// format, TIN included, goes to the three-argument overload, with an offset chosen below.
bool LayerSimpleGeometry::saveAs(BPath filename, std::string format) {
  if (filename.empty()) return false;
  if (isFormat(format, ".laz")) return refuseLaz(filename);

  bool ok = false;
  if (isFormat(format, ".ply")) {
    ok = savePlyWithOptions(filename);
  } else if (isFormat(format, ".xyz")) {
    ok = saveXyzWithOptions(filename, false);
  } else if (isFormat(format, ".xyzrgb")) {
    ok = saveXyzWithOptions(filename, true);
  } else if (isFormat(format, ".obj")) {
    ok = saveObjWithOptions(filename);
  } else if (isFormat(format, ".las")) {
    ok = saveLasWithOptions(filename);
  } else {
    // A declined world-coordinates question, or no world offset at all, passes zero, so the
    // layer's own coordinates are written.
    Eigen::Vector3d offset = globalOffsetOrZero();
    if (!offset.isZero(0) && !askUseWorldCoordinates()) offset = Eigen::Vector3d::Zero();
    // Returns directly: that overload already clears modified and logs a failure.
    return saveAs(filename, format, offset);
  }
  // A cancelled dialog yields false here and is logged like a failed write.
  if (ok) {
    modified = false;
    return true;
  }
  LOG_ERROR("Saving " << quotedPathForLog(filename));
  return false;
}

// The non-interactive path, except that LAS asks about tiling. Each direct writer gets the
// single-precision vertices with this offset; formats not listed fall to Layer::saveAs.
bool LayerSimpleGeometry::saveAs(BPath filename, std::string format, Eigen::Vector3d offset) {
  if (filename.empty()) return false;
  if (isFormat(format, ".laz")) return refuseLaz(filename);

  bool ok = false;
  if (isFormat(format, ".ply")) {
    ok = savePly(filename, &offset);
  } else if (isFormat(format, ".xyz")) {
    ok = saveXyz(filename, &offset, ',', true, false);
  } else if (isFormat(format, ".xyzrgb")) {
    ok = saveXyz(filename, &offset, ',', true, true);
  } else if (isFormat(format, ".obj")) {
    ok = saveObj(filename, &offset);
  } else if (isFormat(format, ".tin")) {
    ok = saveTin(filename, &offset);
  } else if (isFormat(format, ".las")) {
    PromptQuestion question;
    question.icon = PromptQuestion::Icon::Question;
    question.title = "Tile?";
    question.text = "Divide points up into tiles?";
    question.buttons = PromptButton::Yes | PromptButton::No;
    // No writes a single file. Yes asks for a tile width; cancelling that request leaves ok false,
    // so the failure is logged.
    if (promptService().askQuestion(question) == PromptButton::Yes) {
      NumberRequest request;
      request.title = "Tile size";
      request.label = "Tile width (meters)";
      // The tile width request defaults to 1000 m, with at least 0.01 m and two decimals.
      request.value = 1000;
      request.minimum = 0.01;
      request.maximum = 2147483647;
      request.decimals = 2;
      if (const std::optional<double> width = promptService().askNumber(request))
        ok = saveLasTiled(*width, filename, &offset, true);
    } else {
      ok = saveLas(filename, &offset, true);
    }
  } else {
    // Delegated as is: no offset, and no modified or log handling here.
    return Layer::saveAs(filename, format);
  }
  if (ok) {
    modified = false;
    return true;
  }
  LOG_ERROR("Saving " << quotedPathForLog(filename));
  return false;
}

// --- Export-options dialogs.

bool LayerSimpleGeometry::savePlyWithOptions(BPath filename) {
  SaveOptionsRequest request;
  // The colour, normals and texture-coordinate options follow whether the layer has those arrays.
  request.color = {getColors() != nullptr, getColors() != nullptr};
  request.normals = {getNormals() != nullptr, getNormals() != nullptr};
  request.texCoords = {getTexCoords() != nullptr, getTexCoords() != nullptr};
  request.offsetToOrigin = {true, true};
  request.offsetGroupEnabled = true;
  request.offset = globalOffsetOrZero();
  request.writeOffsetComment = {true, true};
  // The binary choice starts at the controller's current PLY setting.
  request.binary = {true, layerModelHost().binaryPly()};
  // No options (a cancelled dialog) gives false before anything is written.
  const std::optional<SaveOptions> options = promptService().askSaveOptions(request);
  return options && savePly(filename, *options);
}

bool LayerSimpleGeometry::saveObjWithOptions(BPath filename) {
  SaveOptionsRequest request;
  // OBJ has no colour option; normals and texture coordinates follow the arrays present.
  request.color = {false, false};
  request.normals = {getNormals() != nullptr, getNormals() != nullptr};
  request.texCoords = {getTexCoords() != nullptr, getTexCoords() != nullptr};
  request.offsetToOrigin = {true, true};
  request.offsetGroupEnabled = true;
  request.offset = globalOffsetOrZero();
  const std::optional<SaveOptions> options = promptService().askSaveOptions(request);
  return options && saveObj(filename, *options);
}

bool LayerSimpleGeometry::saveXyzWithOptions(BPath filename, bool haveRgb) {
  SaveOptionsRequest request;
  // Colour is available only for XYZRGB on a layer with colours. The offset group is disabled, and
  // the header and a comma separator are preset.
  const bool colors = haveRgb && getColors() != nullptr;
  request.color = {colors, colors};
  request.offsetToOrigin = {true, false};
  request.offsetGroupEnabled = false;
  request.offset = globalOffsetOrZero();
  request.header = {true, true};
  request.separatorEnabled = true;
  request.separator = ',';
  const std::optional<SaveOptions> options = promptService().askSaveOptions(request);
  return options && saveXyz(filename, *options);
}

bool LayerSimpleGeometry::saveLasWithOptions(BPath filename) {
  SaveOptionsRequest request;
  // Only colour follows the layer's arrays. Normals and texture coordinates are switched off, and
  // the offset starts unchecked with its group disabled.
  request.color = {getColors() != nullptr, getColors() != nullptr};
  request.normals = {false, false};
  request.texCoords = {false, false};
  request.offsetToOrigin.checked = false;
  request.offsetGroupEnabled = false;
  request.tileOutput = {true, false};
  const std::optional<SaveOptions> options = promptService().askSaveOptions(request);
  return options && saveLas(filename, *options);
}

// --- Options writers: world coordinates in double precision.

bool LayerSimpleGeometry::savePly(BPath filename, const SaveOptions& options) {
  std::vector<Eigen::Vector3d> world;
  // Fills double-precision world positions; the options object goes to the PLY writer whole, so
  // the writer decides how the offset is applied.
  getWorldVertices(world);
  // The frame's name is written to the file; it is empty when the layer has no frame.
  const std::shared_ptr<GeographicCoordinateFrame> frame = coordinateFrame();
  const bool ok = layerFileWriters().writePlyWithOptions(filename, options, world, getNormals(), getColors(),
                                                          getPrimitiveSet(GL_TRIANGLES),
                                                          frame ? frame->getName() : std::string());
  if (ok) modified = false;
  return ok;
}

bool LayerSimpleGeometry::saveXyz(BPath filename, const SaveOptions& options) {
  std::vector<Eigen::Vector3d> world;
  getWorldVertices(world);
  // Unit conversion applies only in the XYZ and LAS options writers, not in the PLY and OBJ ones.
  convertToOutputUnits(world, options);
  // The offset is passed only when chosen, and colour only when chosen and the layer has colours.
  const bool ok = layerFileWriters().writeXyzFile(filename, world, options.color ? getColors() : nullptr,
                                                   options.offsetToOrigin ? &options.offset : nullptr,
                                                   options.separator, options.header);
  if (ok) modified = false;
  return ok;
}

bool LayerSimpleGeometry::saveLas(BPath filename, const SaveOptions& options) {
  std::vector<Eigen::Vector3d> world;
  getWorldVertices(world);
  convertToOutputUnits(world, options);
  const osg::Vec4ubArray* colors = options.color ? getColors() : nullptr;
  // Per-vertex classification bytes stored under the attribute name "Class", passed on as they
  // are.
  const std::vector<unsigned char>* classes = getVertexAttributeVector("Class");
  // An axis in feet no longer holds the system's coordinates.
  const std::string wkt = allAxesInMetres(options) ? spatialReferenceWkt() : std::string();
  bool ok = false;
  if (options.tileOutput) {
    // Tiling needs a finite positive size. NaN, zero or a negative size is logged, nothing is
    // written, and modified stays set.
    if (!std::isfinite(options.tileSize) || options.tileSize <= 0) {
      LOG_WARN("Tile size " << options.tileSize << " is not a positive number");
      return false;
    }
    // Only the tiled writer receives the chosen offset; the single-file writer gets world
    // positions with no offset argument.
    ok = layerFileWriters().writeLasTiles(filename, options.tileSize, world, colors, classes,
                                          options.offsetToOrigin ? &options.offset : nullptr, wkt);
  } else {
    ok = layerFileWriters().writeLasFile(filename, world, colors, classes, wkt);
  }
  if (ok) modified = false;
  return ok;
}

bool LayerSimpleGeometry::saveObj(BPath filename, const SaveOptions& options) {
  std::vector<Eigen::Vector3d> world;
  getWorldVertices(world);
  // Writes to the blank-free name, with the layer's texture object.
  const bool ok = layerFileWriters().writeObjFile(objFileName(filename), world, getNormals(), getTexCoords(),
                                                   getPrimitiveSet(GL_TRIANGLES),
                                                   options.offsetToOrigin ? &options.offset : nullptr, getTexture());
  if (ok) modified = false;
  return ok;
}

// --- Direct writers: the single-precision vertices plus the offset.

bool LayerSimpleGeometry::savePly(BPath filename, const Eigen::Vector3d* offset) {
  // Binary or ASCII follows the controller's setting, read at each save.
  const bool ok = layerFileWriters().writePlyFile(filename, layerModelHost().binaryPly(), getVertices(), getNormals(),
                                                   getColors(), getPrimitiveSet(GL_TRIANGLES), offset);
  if (ok) modified = false;
  return ok;
}

bool LayerSimpleGeometry::saveXyz(BPath filename, const Eigen::Vector3d* offset, char separator, bool haveHeader,
                                  bool haveRgb) {
  // Colour goes in only for haveRgb; the separator and header choice come from the caller.
  const bool ok = layerFileWriters().writeXyzFile(filename, getVertices(), haveRgb ? getColors() : nullptr, offset,
                                                   separator, haveHeader);
  if (ok) modified = false;
  return ok;
}

bool LayerSimpleGeometry::saveTin(BPath filename, const Eigen::Vector3d* offset) {
  // A TIN file gets only vertices and triangles.
  const bool ok = layerFileWriters().writeTinFile(filename, getVertices(), getPrimitiveSet(GL_TRIANGLES), offset);
  if (ok) modified = false;
  return ok;
}

bool LayerSimpleGeometry::saveLas(BPath filename, const Eigen::Vector3d* offset, bool haveRgb) {
  // A spatial reference is written only when vertices plus offset are world coordinates; otherwise
  // an empty string.
  const bool ok = layerFileWriters().writeLasFile(filename, getVertices(), haveRgb ? getColors() : nullptr,
                                                   getVertexAttributeVector("Class"), offset,
                                                   spatialReferenceForOffset(*this, offset));
  if (ok) modified = false;
  return ok;
}

bool LayerSimpleGeometry::saveObj(BPath filename, const Eigen::Vector3d* offset) {
  // Unlike the overload below, this one makes the file name blank-free and passes the texture
  // object, not a texture file name.
  const bool ok = layerFileWriters().writeObjFile(objFileName(filename), getVertices(), getNormals(), getTexCoords(),
                                                   getPrimitiveSet(GL_TRIANGLES), offset, getTexture());
  if (ok) modified = false;
  return ok;
}

// The file name is used as given, blanks included. With no texture name, the leaf of the texture
// image's file name is used; with neither, the empty name is passed on.
bool LayerSimpleGeometry::saveObj(BPath filename, BPath textureFilename, const Eigen::Vector3d* offset) {
  if (textureFilename.empty()) {
    const osg::Image* image = getTextureImage();
    if (image && !image->getFileName().empty()) {
      textureFilename = BPath(image->getFileName()).filename();
      LOG_INFO("Using texture name: " << quotedPathForLog(textureFilename));
    }
  }
  const bool ok = layerFileWriters().writeObjFile(filename, getVertices(), getNormals(), getTexCoords(),
                                                   getPrimitiveSet(GL_TRIANGLES), offset, textureFilename);
  if (ok) modified = false;
  return ok;
}

// Writes one LAS file for each grid cell that holds points. Each file is named after the cell's
// lower-left corner in file coordinates, and its spatial reference is chosen as for a single file.
bool LayerSimpleGeometry::saveLasTiled(double tileWidth, BPath filename, const Eigen::Vector3d* offset,
                                       bool haveRgb) {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices) return false;
  // Checked before the empty case, so a bad width fails even on a layer without points.
  if (!std::isfinite(tileWidth) || tileWidth <= 0) {
    LOG_WARN("Tile width " << tileWidth << " is not a positive number");
    return false;
  }
  const osg::Vec4ubArray* colors = haveRgb ? getColors() : nullptr;
  const std::vector<unsigned char>* classes = getVertexAttributeVector("Class");
  // No file is written; saveAs still clears modified, since it sees true.
  if (vertices->empty()) return true;  // no tile has points

  HeightGrid grid;
  computeGrid(grid, tileWidth, offset);
  if (grid.cellSize != tileWidth) return false;  // refused (logged): non-finite vertices or too many tiles
  LOG_INFO("Grid: Base (" << grid.x0 << ", " << grid.y0 << ") to (" << grid.x0 + double(grid.nCols) * tileWidth
                          << ", " << grid.y0 + double(grid.nRows) * tileWidth << ")");

  // One pass buckets the vertices, in vertex order, by (row, column); a
  // vertex on the upper edge of the grid (or a grid without a column or
  // row, all vertices on one cell edge) lands in the last tile.
  const size_t lastColumn = std::max<size_t>(grid.nCols, 1) - 1;
  const size_t lastRow = std::max<size_t>(grid.nRows, 1) - 1;
  // Cell index of a coordinate: the floor of its distance from the origin in widths, clamped to 0
  // below and to last above. With origin 100, width 10 and last 4: 137 gives 3, 99 gives floor -1,
  // so 0, and 150 gives 5, clamped to 4.
  const auto cellIndex = [tileWidth](double coordinate, double origin, size_t last) {
    const double index = std::floor((coordinate - origin) / tileWidth);
    return index <= 0 ? size_t(0) : std::min(last, static_cast<size_t>(index));
  };
  // The map is ordered, so tiles are written row by row with columns ascending, and each tile's
  // indices stay in vertex order.
  std::map<std::pair<size_t, size_t>, std::vector<unsigned>> tiles;
  for (size_t i = 0; i < vertices->size(); ++i) {
    const osg::Vec3& v = (*vertices)[i];
    // Keys are (row, column): y picks the row and x the column.
    tiles[{cellIndex(v.y(), grid.y0, lastRow), cellIndex(v.x(), grid.x0, lastColumn)}].push_back(unsigned(i));
  }

  const std::string stem = pathToString(filename.stem());
  const std::string extension = pathToString(filename.extension());
  const BPath folder = filename.parent_path();
  const std::string wkt = spatialReferenceForOffset(*this, offset);
  bool ok = true;
  for (const auto& [rowColumn, indices] : tiles) {
    const auto [row, column] = rowColumn;
    LOG_INFO(column << ", " << row << " has " << indices.size());
    osg::ref_ptr<osg::Vec3Array> tilePoints = new osg::Vec3Array;
    // Colours and classes are copied only for indices inside their arrays, so a shorter attribute
    // array gives a tile array shorter than its points.
    osg::ref_ptr<osg::Vec4ubArray> tileColors = colors ? new osg::Vec4ubArray : nullptr;
    std::vector<unsigned char> tileClasses;
    tilePoints->reserve(indices.size());
    for (unsigned i : indices) {
      tilePoints->push_back((*vertices)[i]);
      if (colors && i < colors->size()) tileColors->push_back((*colors)[i]);
      if (classes && i < classes->size()) tileClasses.push_back((*classes)[i]);
    }
    // Lower-left corner of the cell, plus the offset when given, so the names carry file
    // coordinates rather than layer coordinates.
    double cornerX = double(column) * tileWidth + grid.x0;
    double cornerY = double(row) * tileWidth + grid.y0;
    if (offset) {
      cornerX += offset->x();
      cornerY += offset->y();
    }
    // The tile file sits beside the requested one: stem, then the corner's x and y texts joined by
    // underscores, then the original extension.
    const BPath tileName =
        folder / (stem + "_" + lasTileCornerText(cornerX) + "_" + lasTileCornerText(cornerY) + extension);
    // A failed tile marks the whole save as failed, but the remaining tiles are still written.
    if (!layerFileWriters().writeLasFile(tileName, tilePoints.get(), tileColors.get(), classes ? &tileClasses : nullptr,
                                         offset, wkt))
      ok = false;
  }
  if (ok) modified = false;
  return ok;
}
