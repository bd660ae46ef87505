#pragma once
// A delimited text table read whole into memory: trimmed text cells stored
// column by column, with the column names of an optional header row, handed
// out as whole columns of numbers, texts, booleans or paths.
//
// Columns are found by header name (case-insensitive; a header cell written
// in double quotes matches too) or, without a header, by 1-based number given
// as text. Every line end is accepted (LF, CR LF, CR, LF CR).
//
// Quoting: a field that begins with a double quote runs to the quote that is
// followed by the separator or the line end; separators inside it are kept and
// a doubled quote reads as one quote. quoteCsvField writes fields that way.
// Other fields keep any quotes they hold. With a blank or tab separator, runs
// of blanks and tabs separate single fields.
//
// The file is read one line at a time and each line is scanned once, so time
// is linear in the file's size and memory beyond the table stays within one
// line. Lines holding only white space hold no row. A table has at most
// kMaxColumns columns (the first line holding more keeps its first ones).

#include "core/BPath.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class BufferedFileReader;

class CsvFile {
 public:
  static constexpr size_t kMaxColumns = 8192;

  CsvFile() = default;
  // An empty table, then read(filename, hasHeader, separator, false, -1).
  CsvFile(const BPath& filename, bool hasHeader, char separator);

  // Fills an empty table from the file. False (loaded false, table empty)
  // when it cannot be opened, is no regular file or needs more memory than
  // there is (ERROR "Not enough memory to read <path>"); true otherwise, also
  // for an empty file. Rows with fewer cells than columns are dropped (ERROR
  // unless quiet), rows with more keep their first cells (WARN unless quiet).
  // A positive maxRows stops after that many stored rows.
  bool read(const BPath& filename, bool hasHeader, char separator, bool quiet = false, int maxRows = -1);

  // 0-based column index, or -1 (see the header comment).
  int findColumn(const std::string& name) const;

  size_t rowCount() const { return columns.empty() ? 0 : columns.front().size(); }

  // By index: empties `out`; false when the column does not exist; else one
  // value per row, an empty cell giving `defaultValue`. Numbers are read from
  // the start of the cell as atof/atoi do (no number gives 0, any locale).
  bool getColumn(int column, std::vector<double>& out, double defaultValue) const;
  bool getColumn(int column, std::vector<int>& out, int defaultValue) const;
  bool getColumn(int column, std::vector<std::string>& out, const std::string& defaultValue) const;
  bool getColumn(int column, std::vector<bool>& out, bool defaultValue) const;  // "T"/"t" first: true
  bool getColumn(int column, std::vector<BPath>& out, const BPath& defaultValue) const;
  // By name: findColumn, then the index form; a missing column logs DEBUG
  // "CsvFile: Missing column <name>" and gives false with `out` empty.
  bool getColumn(const std::string& name, std::vector<double>& out, double defaultValue) const;
  bool getColumn(const std::string& name, std::vector<std::string>& out, const std::string& defaultValue) const;
  bool getColumn(const std::string& name, std::vector<bool>& out, bool defaultValue) const;
  bool getColumn(const std::string& name, std::vector<BPath>& out, const BPath& defaultValue) const;

  std::vector<std::string> columnNames;        // trimmed header cells; empty without header
  std::vector<std::vector<std::string>> columns;  // trimmed cells, one vector per column
  bool loaded = false;

 private:
  void readRows(BufferedFileReader& reader, const BPath& filename, bool hasHeader, char separator, bool quiet,
                int maxRows);
};

// Splits one line (without its line end) into fields as described above.
// keepEmpty: empty fields are kept (false for blank or tab separators).
void splitCsvLine(const std::string& line, std::vector<std::string>& fields, char separator, bool keepEmpty);
// The same, keeping only the first `maxFields` fields; returns the number of
// fields the line holds. Each character is examined at most three times (by
// the search for a closing quote, the field scan and the blank skipping);
// `examined`, when given, receives the count of character examinations.
size_t splitCsvFields(std::string_view line, std::vector<std::string>& fields, char separator, bool keepEmpty,
                      size_t maxFields, size_t* examined = nullptr);

// The field as CsvFile reads it back: unchanged unless it holds the separator,
// a double quote, a line-end character or begins/ends with white space; then
// in double quotes with every quote doubled.
std::string quoteCsvField(const std::string& text, char separator = ',');
