/*
 * Reads delimited text files into columns of trimmed cell strings, with optional header names, and
 * converts whole columns on demand. splitCsvFields is the one tokenizer: readRows calls it for
 * each line and stores at most kMaxColumns cells per row, while getColumn and findColumn work on
 * the stored columns afterward. quoteCsvField produces fields that the tokenizer splits back into
 * the same text. The number of columns is fixed by the first non-blank line; shorter rows are
 * dropped and longer ones are cut.
 */
#include "core/CsvFile.h"

#include "core/BufferedFileReader.h"
#include "core/FileUtils.h"
#include "core/LeadingNumber.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <limits>
#include <new>

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching std::isspace as negative values,
// which it does not accept.
bool isCsvBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// All-blank text gives an empty string, which the typed getters then replace with their default.
std::string trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isCsvBlank(text[begin])) ++begin;
  while (end > begin && isCsvBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// With a space separator, a tab also separates, so space- and tab-aligned columns split the same
// way.
bool isSeparator(char c, char separator) { return c == separator || (separator == ' ' && c == '\t'); }

// out is cleared even when the column does not exist, so callers never see stale values after a
// false return.
template <class T, class Convert>
bool columnValues(const CsvFile& table, int column, std::vector<T>& out, const T& defaultValue, Convert convert) {
  out.clear();
  if (column < 0 || static_cast<size_t>(column) >= table.columns.size()) return false;
  const std::vector<std::string>& cells = table.columns[static_cast<size_t>(column)];
  out.reserve(cells.size());
  // An empty cell gets defaultValue without calling convert; convert sees only non-empty cells.
  for (const std::string& cell : cells) out.push_back(cell.empty() ? defaultValue : convert(cell));
  return true;
}

template <class T>
bool namedColumn(const CsvFile& table, const std::string& name, std::vector<T>& out, const T& defaultValue) {
  // findColumn returns -1 for an unknown name, and getColumn rejects -1, which gives the debug
  // line.
  if (table.getColumn(table.findColumn(name), out, defaultValue)) return true;
  LOG_DEBUG("CsvFile: Missing column " << name);
  return false;
}

}  // namespace

// Returns the count of every field on the line, but stores only the first maxFields. For example
// "a,b,c" with maxFields 2 stores {a,b} and returns 3, which is how readRows detects rows that are
// too long.
size_t splitCsvFields(std::string_view line, std::vector<std::string>& fields, char separator, bool keepEmpty,
                      size_t maxFields, size_t* examined) {
  fields.clear();
  size_t count = 0;
  auto add = [&](std::string_view text) {
    if (count++ < maxFields) fields.emplace_back(text);
  };
  const bool blankSeparated = separator == ' ' || separator == '\t';
  // Padding means blanks that are not the separator itself. They may surround a quoted field
  // without ending it.
  auto isPadding = [&](char c) { return (c == ' ' || c == '\t') && !isSeparator(c, separator); };
  const size_t n = line.size();
  size_t looks = 0;  // character examinations, for `examined`
  // Every quote run that a scan enters at its start is read the same way by
  // every scan (pairs, then maybe one closing quote). So once a scan for a
  // closing quote has failed, no run after that scan's first run can close
  // any later field either: later scans look only at their own first run.
  // This keeps a line of unclosed quotes ("x,"x,...) linear.
  size_t noCloseFrom = std::string_view::npos;
  std::string content;
  size_t i = 0;
  while (true) {
    const size_t fieldBegin = i;
    size_t start = i;
    // Padding is skipped only to find an opening quote. An unquoted field still starts at
    // fieldBegin, and its blanks are trimmed later by readRows.
    if (!blankSeparated) {
      while (start < n && isPadding(line[start])) ++start;  // blanks before an opening quote
    } else {
      while (i < n && isSeparator(line[i], separator)) ++i;  // runs of blanks separate once
      if (i >= n) break;
      start = i;
    }
    looks += start - fieldBegin + 1;
    bool quoted = false;
    if (start < n && line[start] == '"') {
      // firstRunEnd is just past the run of quotes that opens the field; it is the point used for
      // noCloseFrom.
      size_t firstRunEnd = start + 1;
      while (firstRunEnd < n && line[firstRunEnd] == '"') ++firstRunEnd;
      const size_t limit = noCloseFrom == std::string_view::npos ? n : std::max(firstRunEnd, noCloseFrom);
      // The closing quote is one (not part of a doubled pair) followed by
      // blanks and the separator, or by the line end.
      content.clear();
      size_t j = start + 1;
      while (j < limit) {
        if (line[j] != '"') {
          content += line[j++];
          continue;
        }
        // Two quotes in a row stand for one literal quote, and the scan goes on.
        if (j + 1 < n && line[j + 1] == '"') {
          content += '"';
          j += 2;
          continue;
        }
        size_t k = j + 1;
        while (k < n && isPadding(line[k])) ++k;
        looks += k - j;
        // A lone quote closes the field only if padding and then a separator or the line end
        // follow. For example, in "a"b",c the first inner quote is followed by b, so it stays
        // literal, and the field reads a"b.
        if (k >= n || isSeparator(line[k], separator)) {
          quoted = true;
          i = k;
          break;
        }
        // A stray quote inside the field is kept as text.
        content += '"';
        ++j;
      }
      looks += j - start;
      // The scan found no closing quote, so the field is read again below as unquoted text, quotes
      // included: "x,y gives "x and y.
      if (!quoted) noCloseFrom = std::min(noCloseFrom, firstRunEnd);
    }
    if (quoted) {
      add(content);
    } else {
      // An unquoted field, or an opening quote never closed: up to the
      // separator, quotes kept.
      size_t j = i;
      while (j < n && !isSeparator(line[j], separator)) ++j;
      looks += j - i;
      // With blank separators, empty fields are dropped; with other separators, "a,,b" keeps its
      // empty middle field.
      if (keepEmpty || j > i) add(line.substr(i, j - i));
      i = j;
    }
    if (i >= n) break;
    ++i;  // past the separator
    if (i >= n) {
      // "a,b," gives {a, b, ""} with a comma separator, so the trailing empty column is counted.
      if (keepEmpty && !blankSeparated) add(std::string_view());  // a trailing separator ends an empty field
      break;
    }
  }
  if (examined) *examined = looks;
  return count;
}

void splitCsvLine(const std::string& line, std::vector<std::string>& fields, char separator, bool keepEmpty) {
  // No cap: every field is stored.
  splitCsvFields(line, fields, separator, keepEmpty, std::numeric_limits<size_t>::max());
}

std::string quoteCsvField(const std::string& text, char separator) {
  // Leading or trailing blanks are quoted because unquoted fields lose them when read back.
  bool needsQuotes = !text.empty() && (isCsvBlank(text.front()) || isCsvBlank(text.back()));
  for (char c : text) {
    if (c == separator || c == '"' || c == '\n' || c == '\r' || (separator == ' ' && c == '\t')) needsQuotes = true;
  }
  if (!needsQuotes) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // Each quote is doubled: say "hi" becomes "say ""hi""" including the outer quotes.
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// The result is not returned; callers check loaded.
CsvFile::CsvFile(const BPath& filename, bool hasHeader, char separator) { read(filename, hasHeader, separator); }

bool CsvFile::read(const BPath& filename, bool hasHeader, char separator, bool quiet, int maxRows) {
  BufferedFileReader reader(filename);
  if (!reader.isOpen()) {
    loaded = false;
    return false;
  }
  try {
    readRows(reader, filename, hasHeader, separator, quiet, maxRows);
  } catch (const std::bad_alloc&) {
    logNotEnoughMemoryToRead(filename);
    columnNames.clear();
    columns.clear();
    loaded = false;
    return false;
  }
  loaded = true;
  return true;
}

void CsvFile::readRows(BufferedFileReader& reader, const BPath& filename, bool hasHeader, char separator,
                       bool quiet, int maxRows) {
  // Blank-separated files never keep empty fields, since runs of blanks count as one separator.
  const bool keepEmpty = !(separator == ' ' || separator == '\t');
  std::string line;
  std::vector<std::string> fields;
  bool haveColumnCount = false;
  // The first line that holds anything sets the columns, up to kMaxColumns.
  auto setColumns = [&](size_t fieldCount) {
    if (fieldCount > kMaxColumns && !quiet)
      LOG_WARN(quotedPathForLog(filename) << " has " << fieldCount << " columns. Using the first " << kMaxColumns);
    columns.resize(std::min(fieldCount, kMaxColumns));
    haveColumnCount = true;
  };
  int dataLines = 0;
  while (reader.readLine(line)) {
    // A line of nothing but white space holds no row.
    if (std::all_of(line.begin(), line.end(), isCsvBlank)) continue;
    // kMaxColumns caps what is stored, but fieldCount is the full count and drives the too-many
    // warning.
    const size_t fieldCount = splitCsvFields(line, fields, separator, keepEmpty, kMaxColumns);
    // The first non-blank line is the header only when hasHeader is set. Its cell count fixes the
    // number of columns for every later row.
    if (hasHeader && !haveColumnCount) {
      columnNames.clear();
      for (const std::string& f : fields) columnNames.push_back(trimmed(f));
      setColumns(fieldCount);
      continue;
    }
    // Counted before the length check, so a row dropped for too few columns still counts toward
    // maxRows.
    ++dataLines;
    if (!haveColumnCount) setColumns(fieldCount);
    // A short row is dropped whole, so every column stays the same length.
    if (fieldCount < columns.size()) {
      if (!quiet)
        LOG_ERROR(quotedPathForLog(filename) << " has too few columns in a row. " << fieldCount << " instead of "
                                             << columns.size() << ". Skiping line");
      continue;
    }
    if (fieldCount > columns.size() && !quiet)
      LOG_WARN(quotedPathForLog(filename) << " has too many columns in a row. " << fieldCount << " instead of "
                                          << columns.size() << ". Using first elements");
    for (size_t c = 0; c < columns.size(); ++c) columns[c].push_back(trimmed(fields[c]));
    if (maxRows > 0 && dataLines == maxRows) break;
  }
}

// Without a header the name is a 1-based column number: "3" gives index 2, and "0" gives -1, which
// getColumn refuses. Any other text, or a number beyond ±1e9, gives -1, so the cast to int cannot
// overflow.
int CsvFile::findColumn(const std::string& name) const {
  if (columnNames.empty()) {
    // A whole decimal integer with an optional sign, nothing else.
    size_t i = 0;
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) ++i;
    if (i == name.size()) return -1;
    for (size_t k = i; k < name.size(); ++k)
      if (!std::isdigit(static_cast<unsigned char>(name[k]))) return -1;
    size_t used = 0;
    const long long number = leadingInteger(name, &used);
    if (number < -1000000000LL || number > 1000000000LL) return -1;
    return static_cast<int>(number - 1);
  }
  // Matched ignoring case through QString, so non-ASCII letters fold as well. A header cell that
  // still carries its surrounding quotes matches too.
  const QString wanted = QString::fromStdString(name).toLower();
  const QString wantedQuoted = "\"" + wanted + "\"";
  for (size_t i = 0; i < columnNames.size(); ++i) {
    const QString have = QString::fromStdString(columnNames[i]).toLower();
    if (have == wanted || have == wantedQuoted) return static_cast<int>(i);
  }
  return -1;
}

bool CsvFile::getColumn(int column, std::vector<double>& out, double defaultValue) const {
  // Only the leading number counts, so "12.5m" reads as 12.5.
  return columnValues(*this, column, out, defaultValue, [](const std::string& s) { return leadingDouble(s); });
}
bool CsvFile::getColumn(int column, std::vector<int>& out, int defaultValue) const {
  return columnValues(*this, column, out, defaultValue, [](const std::string& s) {
    const long long v = leadingInteger(s);
    return static_cast<int>(v);
  });
}
bool CsvFile::getColumn(int column, std::vector<std::string>& out, const std::string& defaultValue) const {
  return columnValues(*this, column, out, defaultValue, [](const std::string& s) { return s; });
}
bool CsvFile::getColumn(int column, std::vector<bool>& out, bool defaultValue) const {
  out.clear();
  std::vector<std::string> cells;
  if (!getColumn(column, cells, std::string())) return false;
  // True only for a first character of T or t. "yes", "1" and "Y" all read as false, and an empty
  // cell gives defaultValue.
  for (const std::string& c : cells) out.push_back(c.empty() ? defaultValue : (c[0] == 'T' || c[0] == 't'));
  return true;
}
bool CsvFile::getColumn(int column, std::vector<BPath>& out, const BPath& defaultValue) const {
  return columnValues(*this, column, out, defaultValue, [](const std::string& s) { return BPath(s); });
}
// Name lookup goes through findColumn, so with no header the name must be a column number.
bool CsvFile::getColumn(const std::string& name, std::vector<double>& out, double defaultValue) const {
  return namedColumn(*this, name, out, defaultValue);
}
bool CsvFile::getColumn(const std::string& name, std::vector<std::string>& out,
                        const std::string& defaultValue) const {
  return namedColumn(*this, name, out, defaultValue);
}
bool CsvFile::getColumn(const std::string& name, std::vector<bool>& out, bool defaultValue) const {
  return namedColumn(*this, name, out, defaultValue);
}
bool CsvFile::getColumn(const std::string& name, std::vector<BPath>& out, const BPath& defaultValue) const {
  return namedColumn(*this, name, out, defaultValue);
}
