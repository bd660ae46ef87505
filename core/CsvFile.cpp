#include "core/CsvFile.h"

#include "core/FileUtils.h"

#include "core/LeadingNumber.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <QString>

#include <cctype>
#include <fstream>
#include <iterator>

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool isSeparator(char c, char separator) { return c == separator || (separator == ' ' && c == '\t'); }

template <class T, class Convert>
bool columnValues(const CsvFile& table, int column, std::vector<T>& out, const T& defaultValue, Convert convert) {
  out.clear();
  if (column < 0 || static_cast<size_t>(column) >= table.columns.size()) return false;
  const std::vector<std::string>& cells = table.columns[static_cast<size_t>(column)];
  out.reserve(cells.size());
  for (const std::string& cell : cells) out.push_back(cell.empty() ? defaultValue : convert(cell));
  return true;
}

template <class T>
bool namedColumn(const CsvFile& table, const std::string& name, std::vector<T>& out, const T& defaultValue) {
  if (table.getColumn(table.findColumn(name), out, defaultValue)) return true;
  LOG_DEBUG("CsvFile: Missing column " << name);
  return false;
}

}  // namespace

void splitCsvLine(const std::string& line, std::vector<std::string>& fields, char separator, bool keepEmpty) {
  fields.clear();
  const bool blankSeparated = separator == ' ' || separator == '\t';
  size_t i = 0;
  const size_t n = line.size();
  while (true) {
    std::string field;
    bool quoted = false;
    // Leading blanks before an opening quote belong to no field's text.
    size_t start = i;
    if (!blankSeparated) {
      while (start < n && (line[start] == ' ' || line[start] == '\t') && !isSeparator(line[start], separator)) ++start;
    } else {
      while (i < n && isSeparator(line[i], separator)) ++i;  // runs of blanks separate once
      if (i >= n) break;
      start = i;
    }
    if (start < n && line[start] == '"') {
      // Find the closing quote: one followed by the separator, blanks and the
      // separator, or the line end.
      size_t j = start + 1;
      std::string content;
      bool closed = false;
      while (j < n) {
        if (line[j] == '"') {
          if (j + 1 < n && line[j + 1] == '"') {
            content += '"';
            j += 2;
            continue;
          }
          size_t k = j + 1;
          while (k < n && (line[k] == ' ' || line[k] == '\t') && !isSeparator(line[k], separator)) ++k;
          if (k >= n || isSeparator(line[k], separator)) {
            closed = true;
            i = k;
            break;
          }
        }
        content += line[j];
        ++j;
      }
      if (closed) {
        field = content;
        quoted = true;
      }
    }
    if (!quoted) {
      size_t j = i;
      while (j < n && !isSeparator(line[j], separator)) ++j;
      field = line.substr(i, j - i);
      i = j;
    }
    if (keepEmpty || !field.empty() || quoted) fields.push_back(field);
    if (i >= n) break;
    ++i;  // past the separator
    if (i >= n) {
      if (keepEmpty && !blankSeparated) fields.emplace_back();  // a trailing separator ends an empty field
      break;
    }
  }
}

std::string quoteCsvField(const std::string& text, char separator) {
  bool needsQuotes = !text.empty() && (isBlank(text.front()) || isBlank(text.back()));
  for (char c : text) {
    if (c == separator || c == '"' || c == '\n' || c == '\r' || (separator == ' ' && c == '\t')) needsQuotes = true;
  }
  if (!needsQuotes) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

CsvFile::CsvFile(const BPath& filename, bool hasHeader, char separator) { read(filename, hasHeader, separator); }

bool CsvFile::read(const BPath& filename, bool hasHeader, char separator, bool quiet, int maxRows) {
  std::ifstream in(filename, std::ios::binary);
  if (!in) {
    loaded = false;
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool keepEmpty = !(separator == ' ' || separator == '\t');
  std::vector<std::string> lines = splitLines(text);
  std::vector<std::string> fields;
  size_t lineIndex = 0;
  bool haveColumnCount = false;
  if (hasHeader && !lines.empty()) {
    splitCsvLine(lines[0], fields, separator, keepEmpty);
    columnNames.clear();
    for (const std::string& f : fields) columnNames.push_back(trimmed(f));
    columns.resize(fields.size());
    lineIndex = 1;
    haveColumnCount = true;
  }
  int dataLines = 0;
  for (; lineIndex < lines.size(); ++lineIndex) {
    splitCsvLine(lines[lineIndex], fields, separator, keepEmpty);
    ++dataLines;
    if (!haveColumnCount) {
      columns.resize(fields.size());
      haveColumnCount = true;
    }
    if (fields.size() < columns.size()) {
      if (!quiet)
        LOG_ERROR(quotedPathForLog(filename) << " has too few columns in a row. " << fields.size() << " instead of "
                                             << columns.size() << ". Skiping line");
      continue;
    }
    if (fields.size() > columns.size() && !quiet)
      LOG_WARN(quotedPathForLog(filename) << " has too many columns in a row. " << fields.size() << " instead of "
                                          << columns.size() << ". Using first elements");
    for (size_t c = 0; c < columns.size(); ++c) columns[c].push_back(trimmed(fields[c]));
    if (maxRows > 0 && dataLines == maxRows) break;
  }
  loaded = true;
  return true;
}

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
  const QString wanted = QString::fromStdString(name).toLower();
  const QString wantedQuoted = "\"" + wanted + "\"";
  for (size_t i = 0; i < columnNames.size(); ++i) {
    const QString have = QString::fromStdString(columnNames[i]).toLower();
    if (have == wanted || have == wantedQuoted) return static_cast<int>(i);
  }
  return -1;
}

bool CsvFile::getColumn(int column, std::vector<double>& out, double defaultValue) const {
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
  for (const std::string& c : cells) out.push_back(c.empty() ? defaultValue : (c[0] == 'T' || c[0] == 't'));
  return true;
}
bool CsvFile::getColumn(int column, std::vector<BPath>& out, const BPath& defaultValue) const {
  return columnValues(*this, column, out, defaultValue, [](const std::string& s) { return BPath(s); });
}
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
