// Stand-in for the ground classifier in the tests: records its arguments
// one per line in "arguments.txt" beside itself and behaves as the word in
// "mode" beside itself says:
//   ground   every point class 2, written to the "-o" file (also without
//            a mode file)
//   move     as ground, the first point moved 0.2 in x
//   fewer    as ground, the last point left out
//   nothing  writes nothing, exits 0
//   fail     writes the output, exits 1
#include "pointcloud/LasFormat.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const std::filesystem::path folder = std::filesystem::path(argv[0]).parent_path();
  std::ofstream arguments(folder / "arguments.txt", std::ios::binary);
  std::string input, output;
  for (int i = 1; i < argc; ++i) {
    arguments << argv[i] << '\n';
    if (std::string(argv[i]) == "-i" && i + 1 < argc) input = argv[i + 1];
    if (std::string(argv[i]) == "-o" && i + 1 < argc) output = argv[i + 1];
  }
  std::string mode = "ground";
  std::ifstream(folder / "mode") >> mode;
  if (mode == "nothing") return 0;

  LasHeaderInfo header;
  LasPoints points;
  std::string error;
  if (!readLasPoints(input, header, points, error)) return 3;
  if (mode == "move" && points.size() > 0) points.xyz[0] += 0.2;
  size_t count = points.size();
  if (mode == "fewer" && count > 0) --count;
  std::vector<uint8_t> classes(count, 2);
  LasWriteInput out;
  out.xyz = points.xyz.data();
  out.count = count;
  out.classes = classes.data();
  if (!writeLasPoints(output, out)) return 4;
  return mode == "fail" ? 1 : 0;
}
