/*
 * Reads and checks the program's inputs: the command line, the options file, the image list and
 * the Bundler v0.3 camera file. Each reader fills its output and returns true, or returns false
 * with `error` naming the file and, for faults tied to a line, its 1-based line number. The
 * options file is read as lines of whitespace-separated words; each known option must appear
 * exactly once, some accept a single fixed value, and numbers must be finite and lie in their
 * ranges. Cameras are turned out of Bundler's convention by negating the second and third rows of
 * each rotation and translation.
 */
#include "MvsInputs.h"

#include "core/NumberParsing.h"

#include <Eigen/Dense>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// The lines of a text file without their line ends (LF or CR LF).
bool readLines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
  // Opened in binary mode so both line ends read alike; a CR left before the LF is stripped below.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "Cannot open \"" + path + "\"";
    return false;
  }
  std::string line;
  // A last line without a line end is still read.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // Reaching the end sets eof and fail, which is normal; only bad() marks a real read error.
  if (in.bad()) {
    error = "Cannot read \"" + path + "\"";
    return false;
  }
  return true;
}

// A blank or whitespace-only line yields no words, which callers skip.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> result;
  std::string word;
  while (in >> word) result.push_back(word);
  return result;
}

std::string at(const std::string& path, size_t lineIndex) {
  return "\"" + path + "\" line " + std::to_string(lineIndex + 1) + ": ";
}

bool finiteNumber(const std::string& word, double& value) {
  // Refuses words parseWholeDouble does not take, as well as infinities and NaN.
  const std::optional<double> parsed = parseWholeDouble(word);
  if (!parsed || !std::isfinite(*parsed)) return false;
  value = *parsed;
  return true;
}

}  // namespace

std::string mvsUsage() {
  return "Usage: mmvs -f <options file> -i <image list> -c <cameras.out> -s <folder> -o <folder> [-u <workers>] [-pa]\n"
         "  -f   options file name inside the -s folder; results are named after its stem\n"
         "  -i   list of undistorted photos, one per line, relative to the -s folder\n"
         "  -c   Bundler camera file (camera k belongs to line k of the list)\n"
         "  -s   folder of the options file and base of the list's paths\n"
         "  -o   folder of the results (<stem>.ply, with -pa also <stem>.patch)\n"
         "  -u   number of workers, each with its own matcher (default 1)\n"
         "  -pa  also write the patch file\n"
         "  --help  this text\n";
}

bool parseMvsCommandLine(const std::vector<std::string>& arguments, MvsCommandLine& line, std::string& error) {
  // Reset first, so nothing from an earlier call survives.
  line = MvsCommandLine();
  // Options taking a text value, each mapped to the field it fills, so one lookup stores any of
  // them; -u is handled apart because it needs an integer.
  const std::map<std::string, std::string*> valued = {{"-f", &line.optionsName},  {"-i", &line.imageList},
                                                      {"-c", &line.cameraFile},   {"-s", &line.sourceFolder},
                                                      {"-o", &line.outputFolder}};
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help") {
      line.help = true;
      return true;
    }
    if (argument == "-pa") {
      line.patches = true;
      continue;
    }
    const auto option = valued.find(argument);
    if (option == valued.end() && argument != "-u") {
      error = "Unknown option \"" + argument + "\" (see --help)";
      return false;
    }
    if (i + 1 >= arguments.size()) {
      error = "Option " + argument + " needs a value";
      return false;
    }
    // The next argument is taken whatever it looks like: "-f -i" stores "-i" as the options name.
    // A repeated option keeps its last value.
    const std::string& value = arguments[++i];
    if (argument == "-u") {
      const std::optional<int> workers = parseWholeInt(value);
      if (!workers || *workers < 1) {
        error = "Option -u needs a whole number of workers of at least 1, not \"" + value + "\"";
        return false;
      }
      line.workers = *workers;
    } else {
      *option->second = value;
    }
  }
  // An empty value counts as missing, so -s "" is refused.
  for (const auto& [name, value] : valued) {
    if (value->empty()) {
      error = "Option " + name + " is missing (see --help)";
      return false;
    }
  }
  // Both separator kinds are refused, whatever the platform.
  if (line.optionsName.find_first_of("/\\") != std::string::npos) {
    error = "Option -f takes a bare file name inside the -s folder, not \"" + line.optionsName + "\"";
    return false;
  }
  return true;
}

bool readMvsOptions(const std::string& path, MmvsOptions& options, std::string& error) {
  std::vector<std::string> lines;
  if (!readLines(path, lines, error)) return false;
  options = MmvsOptions();
  // Keys with the only value accepted.
  const std::map<std::string, std::string> fixed = {
      {"setEdge", "0"}, {"useBound", "0"}, {"useVisData", "0"}, {"sequence", "-1"}, {"oimages", "0"}};
  const std::set<std::string> required = {"level",    "csize", "threshold", "wsize",   "minImageNum",
                                          "setEdge",  "useBound", "useVisData", "sequence", "maxAngle",
                                          "quad",     "timages", "oimages"};
  std::set<std::string> seen;
  // Lines are not stripped of comments: a line starting with '#' is refused as an unknown option.
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::vector<std::string> w = words(lines[k]);
    if (w.empty()) continue;
    const std::string& key = w[0];
    if (!required.count(key)) {
      error = at(path, k) + "unknown option \"" + key + "\"";
      return false;
    }
    if (!seen.insert(key).second) {
      error = at(path, k) + "option \"" + key + "\" given twice";
      return false;
    }
    if (key == "timages") {
      if (w.size() < 2) {
        error = at(path, k) + "timages needs a count";
        return false;
      }
      const std::optional<int> count = parseWholeInt(w[1]);
      // The count must equal the number of words after it: "timages 3 0 1 2" passes, "timages 2 0
      // 1 2" is refused.
      if (!count || *count < 1 || size_t(*count) != w.size() - 2) {
        error = at(path, k) + "timages needs a count of at least 1 followed by that many image numbers";
        return false;
      }
      std::set<int> unique;
      for (size_t i = 2; i < w.size(); ++i) {
        const std::optional<int> image = parseWholeInt(w[i]);
        if (!image || *image < 0) {
          error = at(path, k) + "bad image number \"" + w[i] + "\"";
          return false;
        }
        if (!unique.insert(*image).second) {
          error = at(path, k) + "image " + w[i] + " given twice";
          return false;
        }
        options.timages.push_back(*image);
      }
      continue;
    }
    if (w.size() != 2) {
      error = at(path, k) + "option \"" + key + "\" needs exactly one value";
      return false;
    }
    const std::string& value = w[1];
    const auto only = fixed.find(key);
    if (only != fixed.end()) {
      if (value != only->second) {
        error = at(path, k) + "only \"" + key + " " + only->second + "\" is supported";
        return false;
      }
      continue;
    }
    double number = 0;
    if (!finiteNumber(value, number)) {
      error = at(path, k) + "bad number \"" + value + "\" for " + key;
      return false;
    }
    // A value such as "3.0" counts as whole for the integer options; "3.5" does not.
    const bool whole = number == std::floor(number);
    auto wholeAtLeast = [&](int least, int& target) {
      // The cap of 1 << 20 (1048576) keeps the int conversion in range.
      if (!whole || number < least || number > 1 << 20) {
        error = at(path, k) + key + " needs a whole number of at least " + std::to_string(least) + ", not \"" + value + "\"";
        return false;
      }
      target = int(number);
      return true;
    };
    if (key == "level") {
      if (!wholeAtLeast(0, options.level)) return false;
      if (options.level > 16) {
        error = at(path, k) + "level " + value + " is too large";
        return false;
      }
    } else if (key == "csize") {
      if (!wholeAtLeast(1, options.csize)) return false;
    } else if (key == "wsize") {
      if (!wholeAtLeast(3, options.wsize)) return false;
      // Only odd sizes from 3 to 31 pass, so a window has a centre pixel; 4 or 33 is refused.
      if (options.wsize % 2 == 0 || options.wsize > 31) {
        error = at(path, k) + "wsize needs an odd number from 3 to 31, not \"" + value + "\"";
        return false;
      }
    } else if (key == "minImageNum") {
      if (!wholeAtLeast(2, options.minImageNum)) return false;
    } else if (key == "threshold") {
      // The bound is the range of normalised cross-correlation, which this threshold is compared
      // with.
      if (number < -1 || number > 1) {
        error = at(path, k) + "threshold needs a number from -1 to 1, not \"" + value + "\"";
        return false;
      }
      options.threshold = number;
    } else if (key == "maxAngle") {
      if (number < 0 || number >= 180) {
        error = at(path, k) + "maxAngle needs degrees from 0 to below 180, not \"" + value + "\"";
        return false;
      }
      options.maxAngleDeg = number;
    } else if (key == "quad") {
      if (number <= 0) {
        error = at(path, k) + "quad needs a positive number, not \"" + value + "\"";
        return false;
      }
      options.quad = number;
    }
  }
  // Checked after the last line, so this error names the file but no line.
  for (const std::string& key : required) {
    if (!seen.count(key)) {
      error = "\"" + path + "\": option \"" + key + "\" is missing";
      return false;
    }
  }
  return true;
}

bool readMvsImageList(const std::string& path, const std::string& sourceFolder, std::vector<std::string>& images,
                      std::string& error) {
  std::vector<std::string> lines;
  if (!readLines(path, lines, error)) return false;
  images.clear();
  // Taken by value because the backslashes are rewritten in the copy.
  for (std::string line : lines) {
    // Lines of only spaces and tabs are skipped and do not count as images.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // Backslashes become '/', so lists written with either separator resolve alike.
    for (char& c : line)
      if (c == '\\') c = '/';
    const std::filesystem::path image(line);
    // Absolute paths are kept; relative ones are joined onto the source folder.
    images.push_back(image.is_absolute() ? image.string() : (std::filesystem::path(sourceFolder) / image).string());
  }
  if (images.empty()) {
    error = "\"" + path + "\": the image list is empty";
    return false;
  }
  return true;
}

bool readMvsCameras(const std::string& path, std::vector<MvsCamera>& cameras, std::string& error) {
  std::vector<std::string> lines;
  if (!readLines(path, lines, error)) return false;
  cameras.clear();
  // The first line must match exactly; its CR was already removed by readLines.
  if (lines.empty() || lines[0] != "# Bundle file v0.3") {
    error = at(path, 0) + "not a Bundler file v0.3 (expected \"# Bundle file v0.3\")";
    return false;
  }
  // Index of the next line to read; the lambda below advances it after each line it parses.
  size_t k = 1;
  // The numbers of the next line, all of them finite.
  auto numbers = [&](size_t expected, std::vector<double>& values) {
    // Every word is parsed before the count is checked, so a bad word is reported ahead of a wrong
    // count.
    if (k >= lines.size()) {
      error = "\"" + path + "\": the file ends early (line " + std::to_string(k + 1) + ")";
      return false;
    }
    const std::vector<std::string> w = words(lines[k]);
    values.assign(w.size(), 0);
    for (size_t i = 0; i < w.size(); ++i) {
      if (!finiteNumber(w[i], values[i])) {
        error = at(path, k) + "bad number \"" + w[i] + "\"";
        return false;
      }
    }
    if (w.size() != expected) {
      error = at(path, k) + "expected " + std::to_string(expected) + " numbers";
      return false;
    }
    ++k;
    return true;
  };
  std::vector<double> header;
  if (!numbers(2, header)) return false;
  // The count must be whole, at least 1 and no more than 1e15, so its later conversion to size_t
  // is exact.
  if (header[0] < 1 || header[0] != std::floor(header[0]) || header[0] > 1e15) {
    error = at(path, 1) + "bad camera count";
    return false;
  }
  if (header[1] != 0) {
    error = at(path, 1) + "the file must hold no points";
    return false;
  }
  const double count = header[0];
  // Each camera takes five lines: a count beyond the lines present is refused
  // before anything is allocated for it.
  if (count > double(lines.size() - k) / 5) {
    // The message quotes the header's first word as written.
    error = at(path, 1) + "the header announces " + lines[1].substr(0, lines[1].find(' ')) +
            " cameras, more than the file holds";
    return false;
  }
  // Negates y and z of camera coordinates: Bundler's camera looks down its -z axis.
  const Eigen::Matrix3d flip = Eigen::Vector3d(1, -1, -1).asDiagonal();
  for (size_t c = 0; c < size_t(count); ++c) {
    MvsCamera camera;
    std::vector<double> v;
    // The line holding the focal length and the two distortion terms, kept for the error messages.
    const size_t lensLine = k;
    if (!numbers(3, v)) return false;
    if (v[0] <= 0) {
      error = at(path, lensLine) + "the focal length must be positive";
      return false;
    }
    if (v[1] != 0 || v[2] != 0) {
      error = at(path, lensLine) + "distortion terms must be 0 (the photos are undistorted)";
      return false;
    }
    camera.focalPx = v[0];
    Eigen::Matrix3d stored;
    // The first of the three rotation rows, for the orthonormality error.
    const size_t rotationLine = k;
    for (int r = 0; r < 3; ++r) {
      if (!numbers(3, v)) return false;
      stored.row(r) << v[0], v[1], v[2];
    }
    // R times its transpose must be within 1e-5 of the identity in every entry, and a determinant
    // below 0 (a reflection) is refused.
    if ((stored * stored.transpose() - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff() > 1e-5 ||
        stored.determinant() < 0) {
      error = at(path, rotationLine) + "the rotation is not orthonormal";
      return false;
    }
    if (!numbers(3, v)) return false;
    // Applying the flip to both R and t keeps x = R X + t, since flip (R X + t) = (flip R) X +
    // flip t.
    camera.rotation = flip * stored;
    camera.translation = flip * Eigen::Vector3d(v[0], v[1], v[2]);
    cameras.push_back(camera);
  }
  // Lines after the last announced camera are never read.
  return true;
}
