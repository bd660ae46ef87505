#include "georef/HeightGrid.h"

void HeightGrid::setGeometry(double originX, double originY, size_t columns, size_t rows, double size,
                             bool centred) {
  x0 = originX;
  y0 = originY;
  nCols = columns;
  nRows = rows;
  cellSize = size;
  cellCentred = centred;
}
