/*
 * Builds inputs for the container tests: temporary files, repeatable packet bytes, small movie
 * layouts and raw containers. A test can take valid_header, alter fields and hand the result to
 * container_for_header, which writes a file to match, within caps on tracks, index entries and
 * length. A TempFile's file lasts as long as the object, so the object must outlive whatever reads
 * the path.
 */
#include "tests/container/movie_fixtures.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vexo_test {

TempFile::TempFile(const char* tag) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/vexo-" + tag + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  // mkstemp replaces the X's in place, so it needs a writable, zero-terminated copy; the empty
  // file stays and reserves the name.
  int fd = mkstemp(name.data());
  if (fd >= 0) close(fd);
  path = name.data();
}

TempFile::TempFile(const char* tag, const std::vector<uint8_t>& bytes) : TempFile(tag) {
  write(bytes);
}

TempFile::~TempFile() { unlink(path.c_str()); }

void TempFile::write(const std::vector<uint8_t>& bytes) const {
  vexo::write_file(path.c_str(), bytes);
}

std::vector<uint8_t> patterned_bytes(uint32_t frame, uint32_t size) {
  std::vector<uint8_t> out(size);
  uint32_t x = frame * 2654435761u + 12345;
  for (uint32_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345;
    // Bits 16 to 23 are used because the low bits of such a generator repeat after a few steps.
    out[i] = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

vexo::MovieLayout patterned_movie(const std::vector<uint32_t>& sizes, uint32_t width,
                                  uint32_t height, uint32_t rate_dividend, uint32_t rate_divider) {
  vexo::MovieLayout l{};
  l.revision = 'i';
  l.width = width;
  l.height = height;
  l.rate_dividend = rate_dividend;
  l.rate_divider = rate_divider;
  for (uint32_t f = 0; f < sizes.size(); ++f)
    l.frames.push_back({patterned_bytes(f + 1, sizes[f]), f == 0});
  return l;
}

vexo::ContainerHeader valid_header() {
  vexo::ContainerHeader h{};
  h.signature = vexo::signature_word('i');
  h.frame_count = 4;
  h.index_capacity = 4;
  h.largest_frame_size = 2;
  // 44 header bytes, five index entries and four two-byte frames make 72 bytes, stored as 64.
  h.file_size_minus_8 = 44 + 4 * 5 + 8 - 8;
  h.width = 64;
  h.height = 48;
  h.frame_rate_dividend = 30;
  h.frame_rate_divider = 1;
  return h;
}

std::vector<uint8_t> container_for_header(const vexo::ContainerHeader& h, size_t limit) {
  std::vector<uint32_t> index;
  uint32_t tracks = h.audio_track_count <= 256 ? h.audio_track_count : 0;
  uint32_t first = 44 + 12 * tracks + 4 * (h.index_capacity + 1);
  // Entries past frame_count repeat the end offset; valid_header gives 64, 66, 68, 70, 72.
  for (uint32_t i = 0; i <= h.index_capacity && i <= 1000001; ++i)
    index.push_back(first + 2 * (i < h.frame_count ? i : h.frame_count));
  std::vector<uint8_t> bytes =
      vexo::write_container(h, std::vector<vexo::AudioTrackInfo>(tracks), index, {});
  size_t want = static_cast<size_t>(h.file_size_minus_8) + 8;
  if (want > limit) want = limit;
  if (bytes.size() < want) bytes.resize(want, 0);
  return bytes;
}

// The directory's own descriptor and the "." and ".." entries are counted too, so compare two
// calls rather than read one as a total; 0 means /proc/self/fd could not be opened.
int open_descriptor_count() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

}  // namespace vexo_test
