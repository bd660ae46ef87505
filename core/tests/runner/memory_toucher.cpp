// A helper program of the memory tests: makes the given number of megabytes
// resident (a write to every page), then ends with status 0.

#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const size_t bytes = size_t(std::strtoull(argv[1], nullptr, 10)) << 20;
  std::unique_ptr<unsigned char[]> block(new unsigned char[bytes]);
  std::memset(block.get(), 1, bytes);
  volatile unsigned sum = 0;
  for (size_t at = 0; at < bytes; at += 4096) sum += block[at];
  return sum == 0 && bytes > 0 ? 1 : 0;
}
