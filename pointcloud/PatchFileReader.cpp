#include "pointcloud/PatchFileReader.h"

#include "core/BufferedFileReader.h"
#include "core/LeadingNumber.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/Timer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// "PATCHS" and eight lines of at least a line end each.
constexpr uint64_t kSmallestRecordBytes = 15;

const osg::Vec4ub kPatchDefaultColor(0, 0, 0, 255);

// The outputs, brought to one length together.
struct PatchOutputs {
  std::vector<Eigen::Vector3d>& positions;
  osg::Vec3Array* normals;
  osg::Vec4ubArray* colors;
  std::vector<float>& correlation;
  std::vector<float>& dScale;
  std::vector<float>& aScale;
  std::vector<float>& avgScale;
  std::vector<std::vector<unsigned int>>& views;
  std::vector<std::vector<unsigned int>>& badViews;

  void resize(size_t n) {
    positions.resize(n, Eigen::Vector3d::Zero());
    if (normals) normals->resize(n, osg::Vec3(0, 0, 0));
    if (colors) colors->resize(n, kPatchDefaultColor);
    correlation.resize(n, 0.0f);
    dScale.resize(n, 0.0f);
    aScale.resize(n, 0.0f);
    avgScale.resize(n, 0.0f);
    views.resize(n);
    badViews.resize(n);
  }
};

// Reads the lines of one file, counting them and the lines that hold text
// where numbers belong.
class PatchLines {
 public:
  explicit PatchLines(const BPath& path) : reader_(path, BufferedFileReader::defaultBufferSize) {}

  bool isOpen() const { return reader_.isOpen(); }
  bool eof() const { return reader_.eof(); }
  uint64_t bytesLeft() const { return reader_.bytesLeft(); }

  // The next line into line(); false at the end of the file.
  bool next() {
    if (!reader_.readLine(line_)) return false;
    ++lineNumber_;
    return true;
  }
  const std::string& line() const { return line_; }

  // The tokens of the current line (or of `text`) split at blanks, empty
  // ones dropped.
  const std::vector<const char*>& split() { return split(line_); }
  const std::vector<const char*>& split(const std::string& text) {
    splitLine(tokens_, text, ' ', true, buffer_);
    return tokens_;
  }

  // The C library's leading numbers; a token that is not wholly a number
  // (an empty one aside) marks the line as holding text.
  double real(const char* token) {
    const std::string_view text(token);
    size_t consumed = 0;
    const double value = leadingDouble(text, &consumed);
    if (consumed != text.size()) markText();
    return value;
  }
  long long integer(const char* token) {
    const std::string_view text(token);
    size_t consumed = 0;
    const long long value = leadingInteger(text, &consumed);
    if (consumed != text.size()) markText();
    return value;
  }
  // The image numbers of the current line; tokens that are not whole
  // unsigned 32-bit decimal numbers are skipped.
  void imageNumbers(std::vector<unsigned int>& numbers) {
    numbers.clear();
    for (const char* token : split()) {
      const std::string_view text(token);
      if (text.empty()) continue;
      uint64_t value = 0;
      bool ok = text.size() <= 10;
      for (const char c : text) {
        if (c < '0' || c > '9') {
          ok = false;
          break;
        }
        value = value * 10 + uint64_t(c - '0');
      }
      if (ok && value <= std::numeric_limits<unsigned int>::max())
        numbers.push_back(static_cast<unsigned int>(value));
      else
        markText();
    }
  }

  size_t textLines() const { return textLines_; }
  uint64_t firstTextLine() const { return firstTextLine_; }

 private:
  void markText() {
    if (lastMarkedLine_ == lineNumber_) return;
    lastMarkedLine_ = lineNumber_;
    if (textLines_++ == 0) firstTextLine_ = lineNumber_;
  }

  BufferedFileReader reader_;
  std::string line_;
  std::vector<const char*> tokens_;
  std::vector<char> buffer_;
  uint64_t lineNumber_ = 0;
  uint64_t lastMarkedLine_ = 0;
  uint64_t firstTextLine_ = 0;
  size_t textLines_ = 0;
};

// White space removed at both ends, in place.
void trim(std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  size_t end = text.size();
  while (end > 0 && blank(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && blank(text[begin])) ++begin;
  text.erase(end);
  text.erase(0, begin);
}

// The count line: its leading decimal number, 0 for none or a negative one.
uint64_t patchCount(const std::string& line) {
  const long long value = leadingInteger(line);
  return value > 0 ? uint64_t(value) : 0;
}

}  // namespace

void splitLine(std::vector<const char*>& tokens, const std::string& line, char separator, bool dropEmpty,
               std::vector<char>& buffer) {
  tokens.clear();
  buffer.assign(line.begin(), line.end());
  buffer.push_back('\0');
  char* text = buffer.data();
  const size_t length = line.size();
  size_t start = 0;
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && text[i] != separator) continue;
    const bool last = i == length;
    if (!last) text[i] = '\0';
    if (last || !dropEmpty || i > start) tokens.push_back(text + start);
    start = i + 1;
  }
}

bool readPatchFile(const BPath& path, std::vector<Eigen::Vector3d>& positions, osg::Vec3Array* normals,
                   osg::Vec4ubArray* colors, std::vector<float>& correlation, std::vector<float>& dScale,
                   std::vector<float>& aScale, std::vector<float>& avgScale,
                   std::vector<std::vector<unsigned int>>& views, std::vector<std::vector<unsigned int>>& badViews,
                   bool& colorsRead) {
  Timer timer;
  colorsRead = false;
  PatchLines lines(path);
  if (!lines.isOpen()) {
    LOG_ERROR("Can not open patch file " << quotedPathForLog(path));
    return false;
  }
  if (!lines.next() || lines.line() != "PATCHES") {
    LOG_ERROR("Not a patch file (the first line is not \"PATCHES\"): " << quotedPathForLog(path));
    return false;
  }
  lines.next();
  const uint64_t announced = patchCount(lines.line());
  LOG_INFO("Reading " << announced << " patches");

  PatchOutputs out{positions, normals, colors, correlation, dScale, aScale, avgScale, views, badViews};
  // Sized once for what the file can hold; a count beyond that grows the
  // lists record by record instead of trusting the number.
  size_t capacity = size_t(std::min(announced, lines.bytesLeft() / kSmallestRecordBytes));
  out.resize(capacity);

  size_t read = 0;
  bool cut = false;
  std::string colorLine;
  while (!lines.eof() && read < announced) {
    if (!lines.next()) break;
    if (lines.line() != "PATCHS") continue;
    if (read == capacity) out.resize(++capacity);
    const size_t i = read;

    // Position, normal and scores.
    if (!lines.next()) {
      cut = true;
      break;
    }
    if (const auto& t = lines.split(); t.size() >= 3)
      positions[i] = Eigen::Vector3d(lines.real(t[0]), lines.real(t[1]), lines.real(t[2]));
    if (!lines.next()) {
      cut = true;
      break;
    }
    if (const auto& t = lines.split(); t.size() >= 3) {
      const osg::Vec3 normal(float(lines.real(t[0])), float(lines.real(t[1])), float(lines.real(t[2])));
      if (normals) (*normals)[i] = normal;
    }
    if (!lines.next()) {
      cut = true;
      break;
    }
    if (const auto& t = lines.split(); t.size() >= 3) {
      correlation[i] = float(lines.real(t[0]));
      dScale[i] = float(lines.real(t[1]));
      aScale[i] = float(lines.real(t[2]));
      avgScale[i] = t.size() >= 4 ? float(lines.real(t[3])) : 1.0f;
    }
    // The counts are implied by the lists that follow them.
    if (!lines.next() || !lines.next()) {
      cut = true;
      break;
    }
    lines.imageNumbers(views[i]);
    if (!lines.next() || !lines.next()) {
      cut = true;
      break;
    }
    lines.imageNumbers(badViews[i]);
    ++read;

    // The colour line; the file may end without it.
    if (!lines.next()) break;
    colorLine.assign(lines.line());
    trim(colorLine);
    if (colorLine.empty()) continue;
    if (const auto& t = lines.split(colorLine); t.size() >= 3 && colors) {
      (*colors)[i] = osg::Vec4ub(static_cast<unsigned char>(lines.integer(t[0])),
                                 static_cast<unsigned char>(lines.integer(t[1])),
                                 static_cast<unsigned char>(lines.integer(t[2])), 255);
      colorsRead = true;
    }
  }
  out.resize(read);

  LOG_INFO("Time: " << timer.elapsed());
  LOG_INFO("Read " << read << " patches (of expected " << announced << ")");
  if (read < announced)
    LOG_WARN("Patch file " << quotedPathForLog(path) << (cut ? " is cut inside a record: " : " ends early: ") << read
                           << " of " << announced << " patches read, the rest dropped");
  if (lines.textLines() > 0)
    LOG_WARN("Patch file " << quotedPathForLog(path) << ": " << lines.textLines()
                           << " lines hold text where numbers belong (read as 0; image numbers skipped), the first "
                              "is line "
                           << lines.firstTextLine());
  return true;
}
