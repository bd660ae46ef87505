/*
 * Reads the log as a headerless, blank-separated table and keeps column 19 as run flags and
 * columns 24 to 26 as positions. It writes the last row of each run of nonzero flags, building the
 * whole text in memory and writing it in a single call. Running out of memory is caught and logged
 * as a read failure.
 */
#include "georef/MicroPilotLog.h"

#include "core/CsvFile.h"
#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <locale>
#include <new>
#include <sstream>
#include <vector>

bool convertMicroPilotLog(const BPath& input, const BPath& output) try {
  CsvFile table;
  if (!table.read(input, false, ' ')) {
    LOG_ERROR("Error opening csv file: " << quotedPathForLog(input));
    return false;
  }
  if (table.columns.size() < 27) {
    LOG_ERROR("Too few columns. At least 27 expected. " << quotedPathForLog(input));
    return false;
  }
  std::vector<int> flags;
  std::vector<double> column24, column25, column26;
  table.getColumn(19, flags, 0);
  table.getColumn(24, column24, 0.0);
  table.getColumn(25, column25, 0.0);
  table.getColumn(26, column26, 0.0);

  std::ostringstream out;
  // The classic locale keeps '.' as the decimal point whatever the user's locale is.
  out.imbue(std::locale::classic());
  out << "clat, clon, elev\n";
  out.precision(15);
  const auto writeRow = [&](size_t row) {
    out << column25[row] << ", " << column24[row] << ", " << column26[row] << "\n";
  };
  // Example: flags 0, 1, 1, 0, 1 start a run at row 1 and close it at row 3, so row 2 is written.
  // The last run is still open at the end and is handled below.
  bool inRun = false;
  for (size_t row = 0; row < flags.size(); ++row) {
    if (!inRun && flags[row] != 0) {
      inRun = true;
    } else if (inRun && flags[row] == 0) {
      inRun = false;
      writeRow(row - 1);
    }
  }
  // A run reaching the last row has no closing zero, so its last row is written here.
  if (inRun) writeRow(flags.size() - 1);

  const std::string text = out.str();
  if (const FileWriteFailureWatch watch; !writeFileBytes(output.string(), ByteBuffer(text.begin(), text.end()))) {
    LOG_ERROR("Error opening file for writing: " << quotedPathForLog(output) << writeFailureReason(watch, output));
    return false;
  }
  return true;
} catch (const std::bad_alloc&) {
  logNotEnoughMemoryToRead(input);
  return false;
}
