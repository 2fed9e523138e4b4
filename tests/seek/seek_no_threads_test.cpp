// Seeking in a process that never started a decode thread: every frame is
// decoded on the caller's thread, and a seek still shows what a straight
// decode shows. (Decode threads are process-wide and never stop, hence a
// program of its own.)
#include <gtest/gtest.h>

#include <vector>

#include <vexo/vexo.h>

#include "sdk/decode/playback/frame_cycle.h"
#include "sdk/decode/playback/movie.h"
#include "tests/seek/seek_fixtures.h"

namespace vexo {
namespace {

using seek_test::copy_picture;
using seek_test::make_movie;
using seek_test::MovieShape;
using seek_test::Picture;
using seek_test::Screen;

// The engine's own frame cycle, run on this thread.
void decode_here(MovieHandle* m) {
  Movie* mv = movie_of(m);
  ASSERT_NE(begin_frame(mv, 0), nullptr);
  decode_frame_parts(mv, DECODE_MODE_ALL);
  end_frame(mv, 0);
}

TEST(SeekWithoutDecodeThreads, ShowsWhatAStraightDecodeShows) {
  MovieShape shape;
  shape.keyframe_interval = 5;
  const std::vector<uint8_t> image = make_movie(shape);
  ASSERT_FALSE(image.empty());
  std::vector<Picture> want(1);
  MovieHandle* m = open_movie(image.data(), OPEN_FROM_MEMORY);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(start_async_decode(m, 0), 0u);  // indeed no thread to decode on
  for (uint32_t f = 1; f <= shape.frames; ++f) {
    decode_here(m);
    want.push_back(copy_picture(m, COPY_FULL));
    next_frame(m);
  }
  close_movie(m);

  m = open_movie(image.data(), OPEN_FROM_MEMORY);
  ASSERT_NE(m, nullptr);
  Screen screen;
  for (uint32_t target : {14u, 3u, 30u, 11u, 12u, 1u, 9u}) {
    ASSERT_EQ(seek_movie(m, target), 1u) << get_last_error();
    ASSERT_EQ(screen.show(m), want[target]) << "target " << target;
    next_frame(m);
    decode_here(m);
    const uint32_t next = target % shape.frames + 1;
    ASSERT_EQ(screen.show(m), want[next]) << "after target " << target;
  }
  close_movie(m);
}

}  // namespace
}  // namespace vexo
