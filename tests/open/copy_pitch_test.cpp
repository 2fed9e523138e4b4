// copy_to_buffer never writes rows closer together than one row of pixels:
// a narrower pitch, top-down or bottom-up, is refused before anything is
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <vexo/vexo.h>

#include "tests/container/movie_fixtures.h"

namespace {

struct PitchCase {
  const char* what;
  uint32_t flags;
  // The smallest pitch that is accepted; the width-doubled cases count 128 pixels to the row.
  uint32_t row_bytes;  // of the 64-pixel-wide test picture
};

const PitchCase kPitchCases[] = {
    {"32-bit", vexo::SURFACE_BGRX32, 64 * 4},
    {"24-bit", vexo::SURFACE_RGB24, 64 * 3},
    {"16-bit", vexo::SURFACE_RGB565, 64 * 2},
    {"8-bit", vexo::SURFACE_RGB332, 64},
    {"YV12 luma", vexo::SURFACE_YV12, 64},
    {"32-bit, width doubled", vexo::SURFACE_BGRX32 | (3u << vexo::COPY_SCALE_MODE_SHIFT), 128 * 4},
    {"YV12, width doubled", vexo::SURFACE_YV12 | (4u << vexo::COPY_SCALE_MODE_SHIFT), 128},
};

// copy_to_buffer returns 0 whether it copies or refuses, so the test tells the two apart by the
// buffer contents and the error text. For the 32-bit case, pitches of 255 and -255 must be
// refused, and 256 and -256 accepted.
TEST(CopyPitch, NarrowerThanARowIsRefusedInEitherDirection) {
  const std::vector<uint8_t> bytes =
      vexo::container_finish(vexo_test::patterned_movie({100}, 64, 48));
  vexo::MovieHandle* h = vexo::open_movie(bytes.data(), vexo::OPEN_FROM_MEMORY);
  ASSERT_NE(h, nullptr) << vexo::get_last_error();
  for (const PitchCase& c : kPitchCases) {
    for (int32_t sign : {1, -1}) {
      for (uint32_t pitch : {c.row_bytes - 1, c.row_bytes}) {
        SCOPED_TRACE(testing::Message() << c.what << ", pitch " << sign * int32_t(pitch));
        const uint32_t rows = 2 * 48;  // room for doubled heights and YV12's chroma
        // The 0xAB fill marks untouched bytes: a refused copy must leave every one of them, an
        // accepted copy must change at least one.
        std::vector<uint8_t> buffer(size_t(c.row_bytes) * rows * 2, 0xAB);
        // Cleared before each copy, or the text of the previous refusal would count against an
        // accepted pitch.
        vexo::set_last_error("");
        EXPECT_EQ(vexo::copy_to_buffer(h, buffer.data(), sign * int32_t(pitch), rows, h->width,
                                       h->height, c.flags | vexo::COPY_FULL),
                  0u);
        const bool written =
            std::any_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b != 0xAB; });
        const bool refused = pitch < c.row_bytes;
        EXPECT_EQ(written, !refused);
        EXPECT_EQ(std::strlen(vexo::get_last_error()) != 0, refused) << vexo::get_last_error();
      }
    }
  }
  vexo::close_movie(h);
}

}  // namespace
