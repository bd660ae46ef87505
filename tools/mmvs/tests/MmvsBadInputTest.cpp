// Bad command lines and bad inputs: each gives a non-zero exit, one error
// line naming what is wrong, and no result file.

#include "MmvsRun.h"
#include "SyntheticPart.h"

#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace {

// Opening the file in binary keeps any '\r' in the lines; a file that cannot be opened gives an
// empty list, because getline fails at once.
std::vector<std::string> fileLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Each line is written with a plain "\n", so a file read by fileLines and written back keeps its
// lines, and a last line that had no newline gains one.
void writeLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << "\n";
}

// Replaces line `index` (0-based) of a file.
void replaceLine(const std::string& path, size_t index, const std::string& text) {
  // lines.at throws std::out_of_range when the file has fewer than index + 1 lines, so a shorter
  // file than a case expects fails loudly instead of writing out of bounds.
  std::vector<std::string> lines = fileLines(path);
  lines.at(index) = text;
  writeLines(path, lines);
}

// One table row: `name` becomes the instance name, `spoil` damages the part's files or the
// argument list after the good base is built, and `message` is a piece that must appear in the
// error text.
struct BadCase {
  const char* name;
  std::function<void(const SyntheticPart&, std::vector<std::string>&)> spoil;
  const char* message;
};

// Sets the value after every occurrence of `option`; the bound i + 1 < size leaves a trailing
// option with no value alone, and an absent option changes nothing.
void setArgument(std::vector<std::string>& args, const std::string& option, const std::string& value) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == option) args[i + 1] = value;
}

// The temporary stream is flushed and closed at the end of the statement, so the new options text
// is on disk before the run.
void options(const SyntheticPart& part, const std::string& text) {
  std::ofstream(part.partFolder + "/" + part.optionsName, std::ios::binary) << text;
}

const std::string kGoodOptions = "level 0\ncsize 4\nthreshold 0.7\nwsize 7\nminImageNum 2\nsetEdge 0\nuseBound 0\n"
                                 "useVisData 0\nsequence -1\nmaxAngle 8\nquad 4\ntimages 2 0 1\noimages 0\n";

// `from` must occur in kGoodOptions: find would return npos, and replace then throws
// std::out_of_range.
std::string optionsWith(const std::string& from, const std::string& to) {
  std::string text = kGoodOptions;
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The function-local static is built once, on first call, so the instantiation and every test
// share one table, and each case changes one thing of the good base.
const std::vector<BadCase>& badCases() {
  static const std::vector<BadCase> cases = {
      {"UnknownOption", [](const SyntheticPart&, std::vector<std::string>& a) { a.push_back("-x"); },
       "Unknown option \"-x\""},
      {"MissingValue", [](const SyntheticPart&, std::vector<std::string>& a) { a.push_back("-u"); },
       "Option -u needs a value"},
      {"NoWorkers", [](const SyntheticPart&, std::vector<std::string>& a) { a.insert(a.end(), {"-u", "0"}); },
       "Option -u needs a whole number"},
      {"WorkersNotANumber", [](const SyntheticPart&, std::vector<std::string>& a) { a.insert(a.end(), {"-u", "x"}); },
       "Option -u needs a whole number"},
      {"MissingFolderOption",
       [](const SyntheticPart&, std::vector<std::string>& a) { a.erase(a.begin() + 6, a.begin() + 8); },
       "Option -s is missing"},
      {"NoOptionsFile",
       [](const SyntheticPart&, std::vector<std::string>& a) { setArgument(a, "-f", "options-9.txt"); },
       "Cannot open"},
      {"LevelNotANumber", [](const SyntheticPart& p, auto&) { options(p, optionsWith("level 0", "level x")); },
       "line 1: bad number \"x\" for level"},
      {"TimagesShort", [](const SyntheticPart& p, auto&) { options(p, optionsWith("timages 2 0 1", "timages 3 0 4")); },
       "line 12: timages needs a count"},
      {"TimagesBeyondList",
       [](const SyntheticPart& p, auto&) { options(p, optionsWith("timages 2 0 1", "timages 2 0 6")); },
       "timages names image 6"},
      {"TimagesRepeated",
       [](const SyntheticPart& p, auto&) { options(p, optionsWith("timages 2 0 1", "timages 2 1 1")); },
       "line 12: image 1 given twice"},
      {"SetEdge", [](const SyntheticPart& p, auto&) { options(p, optionsWith("setEdge 0", "setEdge 1")); },
       "only \"setEdge 0\" is supported"},
      {"ListLongerThanCameras",
       [](const SyntheticPart& p, auto&) {
         // Appending a copy of the last entry makes the image list one line longer than the camera
         // file's six cameras.
         std::vector<std::string> lines = fileLines(p.imageList);
         lines.push_back(lines.back());
         writeLines(p.imageList, lines);
       },
       "holds 6 cameras but the image list"},
      {"OtherCameraHeader", [](const SyntheticPart& p, auto&) { replaceLine(p.cameraFile, 0, "# Bundle file v0.4"); },
       "line 1: not a Bundler file v0.3"},
      {"BillionCameras",
       [](const SyntheticPart& p, auto&) {
         std::vector<std::string> lines = fileLines(p.cameraFile);
         lines.resize(12);
         lines[1] = "1000000000 0";
         writeLines(p.cameraFile, lines);
       },
       "line 2: the header announces 1000000000 cameras, more than the file holds"},
      {"LettersInANumber", [](const SyntheticPart& p, auto&) { replaceLine(p.cameraFile, 6, "1.5x 2 3"); },
       "line 7: bad number \"1.5x\""},
      {"NaNInANumber", [](const SyntheticPart& p, auto&) { replaceLine(p.cameraFile, 6, "nan 2 3"); },
       "line 7: bad number \"nan\""},
      {"FocalNotPositive", [](const SyntheticPart& p, auto&) { replaceLine(p.cameraFile, 7, "0 0.0 0.0"); },
       "line 8: the focal length must be positive"},
      {"DistortionGiven", [](const SyntheticPart& p, auto&) { replaceLine(p.cameraFile, 2, "400 0.01 0.0"); },
       "line 3: distortion terms must be 0"},
      {"RotationNotOrthonormal",
       [](const SyntheticPart& p, auto&) {
         std::istringstream row(fileLines(p.cameraFile).at(3));
         double a = 0, b = 0, c = 0;
         row >> a >> b >> c;
         std::ostringstream text;
         // Seventeen significant digits write each double so that it reads back exactly, so the
         // factor 1.001 is the only change.
         text.precision(17);
         text << a * 1.001 << " " << b * 1.001 << " " << c * 1.001;
         replaceLine(p.cameraFile, 3, text.str());
       },
       "line 4: the rotation is not orthonormal"},
      {"MissingPhoto", [](const SyntheticPart& p, auto&) { std::filesystem::remove(p.photoPaths[1]); },
       "Cannot read or decode the photo"},
      {"UndecodablePhoto",
       [](const SyntheticPart& p, auto&) { std::ofstream(p.photoPaths[0], std::ios::binary) << "not a PNG"; },
       "Cannot read or decode the photo"},
      {"PhotoCutShort",
       [](const SyntheticPart& p, auto&) {
         // Truncating the PNG to half its size drops its end, so decoding must fail.
         std::filesystem::resize_file(p.photoPaths[1], std::filesystem::file_size(p.photoPaths[1]) / 2);
       },
       "Cannot read or decode the photo"},
      {"JpegPhotoCutShort",
       [](const SyntheticPart& p, auto&) {
         // A JPEG's decoder would make the missing rows up; its bytes in place of the photo.
         cv::Mat photo = cv::imread(p.photoPaths[0]);
         // The first photo is encoded as JPEG in memory, and only the first half of those bytes
         // replaces the file, so the error must carry the decoder's warning.
         std::vector<uchar> bytes;
         cv::imencode(".jpg", photo, bytes);
         std::ofstream(p.photoPaths[0], std::ios::binary)
             .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() / 2));
       },
       "(image 0) is damaged or cut short (Premature end of JPEG file)"},
      {"PhotoSmallerThanTheWindow",
       [](const SyntheticPart& p, auto&) { options(p, optionsWith("level 0", "level 6")); },
       "is smaller than the window of 7 px at level 6"},
  };
  // The static table is returned by reference.
  return cases;
}

// Each test gets its own temporary folder and one BadCase as its parameter.
class MmvsBadInput : public TempFolderTest, public ::testing::WithParamInterface<BadCase> {
 protected:
  // Six photos of 400 x 300 px matched at full size, references 0 and 1.
  SyntheticPart goodPart() {
    const SyntheticPart part = makeSyntheticPart(path("project").string(), smallPartOptions(400, 0));
    // Overwriting the options with kGoodOptions gives every case the same known text, which
    // optionsWith then edits.
    options(part, kGoodOptions);
    return part;
  }
};

// The part is built and the arguments made before spoil runs, so a case can change files or
// arguments before the single run.
TEST_P(MmvsBadInput, FailsWithOneLineNamingTheFaultAndWritesNothing) {
  const SyntheticPart part = goodPart();
  std::vector<std::string> args = mmvsArguments(part, {"-pa"});
  GetParam().spoil(part, args);
  std::ostringstream messages, errors;
  EXPECT_NE(runMmvs(args, messages, errors), 0);
  const std::string error = errors.str();
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
  // Exactly one newline in the error text means a single error line that ends in its newline.
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_FALSE(std::filesystem::exists(part.partFolder + "/options-1.ply"));
  EXPECT_FALSE(std::filesystem::exists(part.partFolder + "/options-1.patch"));
  // options-9.ply covers the case that points -f at options-9.txt.
  EXPECT_FALSE(std::filesystem::exists(part.partFolder + "/options-9.ply"));
}

// The unspoiled base must run and write both files, so each failure in the table comes from its
// spoil.
TEST_F(MmvsBadInput, TheGoodBaseRuns) {
  const SyntheticPart part = goodPart();
  std::ostringstream messages, errors;
  EXPECT_EQ(runMmvs(mmvsArguments(part, {"-pa"}), messages, errors), 0) << errors.str();
  EXPECT_TRUE(std::filesystem::exists(part.partFolder + "/options-1.ply"));
  EXPECT_TRUE(std::filesystem::exists(part.partFolder + "/options-1.patch"));
}

// Each instance is named after its case, e.g.
// Table/MmvsBadInput.FailsWithOneLineNamingTheFaultAndWritesNothing/UnknownOption; gtest needs
// these names to be unique and to use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, MmvsBadInput, ::testing::ValuesIn(badCases()),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.name; });

}  // namespace
