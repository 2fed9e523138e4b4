// Writes the movie the installed-library test opens: movie.vxo, and the same
// movie 777 bytes into embedded.bin.
#include <cstdio>
#include <string>
#include <vector>

#include "sdk/encode/container_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: external_movie_writer DIR\n");
    return 2;
  }
  vexo::MovieLayout l{};
  l.revision = 'i';
  l.width = 176;
  l.height = 144;
  l.rate_dividend = 25;
  l.rate_divider = 1;
  for (uint32_t f = 0; f < 30; ++f)
    l.frames.push_back({std::vector<uint8_t>(2000 + 100 * f, static_cast<uint8_t>(f)), f == 0});
  std::vector<uint8_t> movie = vexo::container_finish(l);
  std::vector<uint8_t> embedded(777, 0xAB);
  embedded.insert(embedded.end(), movie.begin(), movie.end());
  std::string dir = argv[1];
  if (!vexo::write_file((dir + "/movie.vxo").c_str(), movie) ||
      !vexo::write_file((dir + "/embedded.bin").c_str(), embedded)) {
    std::fprintf(stderr, "external_movie_writer: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
