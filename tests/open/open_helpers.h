// Shared checks for the open tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "sdk/decode/playback/frame_fetch.h"
#include "sdk/decode/playback/movie.h"
#include "tests/container/movie_fixtures.h"

namespace vexo_test {

// Reads frames first..last (wrapping past the end) through fetch_frame and
// compares every packet with the layout's.
inline void expect_frames(vexo::Movie* m, const vexo::MovieLayout& l, uint32_t count,
                          uint32_t first = 1) {
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t n = (first - 1 + k) % l.frames.size() + 1;
    if (k > 0 || m->current_frame != n) vexo::fetch_frame(m, n);
    vexo::complete_frame_io(m);
    ASSERT_EQ(m->current_frame, n);
    std::vector<uint8_t> want = l.frames[n - 1].packet;
    if (want.size() & 1) want.push_back(0);  // the writer's padding
    ASSERT_EQ(m->frame_size, want.size()) << "frame " << n;
    ASSERT_EQ(m->frame_is_keyframe, l.frames[n - 1].keyframe ? 1u : 0u);
    ASSERT_EQ(std::vector<uint8_t>(m->frame_data, m->frame_data + m->frame_size), want)
        << "frame " << n;
    ASSERT_EQ(m->io.read_error, 0u);
    if (!m->preloaded_data) {
      // Staged packets keep their file alignment modulo 128, within the
      // staging buffer's first 256 bytes.
      ASSERT_EQ(reinterpret_cast<uintptr_t>(m->frame_data) % 128, m->frame_offset % 128);
      ASSERT_LE(m->frame_data, m->staging_buffer + 256);
      ASSERT_GT(m->frame_data, m->staging_buffer);
    }
  }
}

// A movie that is streamed with the default read-ahead size (about 1.2 MB).
inline vexo::MovieLayout streaming_movie() {
  std::vector<uint32_t> sizes;
  for (uint32_t f = 0; f < 120; ++f) sizes.push_back(3000 + (f * 7919) % 14000);  // odd and even
  return patterned_movie(sizes, 64, 48, 25, 1);
}

}  // namespace vexo_test
