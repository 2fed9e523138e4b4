// A movie made by our encoder and then cut short decodes exactly as the
// whole movie does, picture and sound, up to its last complete frame.
#include <gtest/gtest.h>

#include <vector>

#include <vexo/vexo.h>

#include "sdk/decode/input/container.h"
#include "tests/container/movie_fixtures.h"
#include "tests/playback/playback_support.h"

namespace {

using Pictures = std::vector<std::vector<uint8_t>>;

// Every frame's picture, copied whole as 32-bit pixels, in order.
Pictures decode_pictures(vexo::MovieHandle* h) {
  Pictures out;
  // A failed open gives an empty list, which the callers' comparisons then report. A valid handle
  // is closed here, so callers must not use it again.
  if (!h) return out;
  vexo::pause_movie(h, 1);  // no clock: every frame decoded once, in order
  for (uint32_t i = 1; i <= h->frame_count; ++i) {
    EXPECT_EQ(vexo::start_async_decode(h, 0), 1u) << "frame " << i;
    vexo::wait_async_decode(h);
    // Four bytes per pixel with no padding between rows: 32 x 32 takes 4096 bytes.
    std::vector<uint8_t> picture(size_t(h->width) * h->height * 4);
    vexo::copy_to_buffer(h, picture.data(), int32_t(h->width * 4), h->height, h->width, h->height,
                         vexo::SURFACE_BGRX32 | vexo::COPY_FULL | vexo::COPY_NO_SKIP);
    out.push_back(picture);
    // Skipped after the last frame, so the movie is never moved past its end.
    if (i < h->frame_count) vexo::next_frame(h);
  }
  vexo::close_movie(h);
  return out;
}

// An empty track list together with OPEN_SOUND_TRACKS selects no sound. The list is set apart from
// the open, so it has to come first.
vexo::MovieHandle* open_silent(const void* name, uint32_t flags) {
  vexo::set_sound_tracks(0, nullptr);
  return vexo::open_movie(name, flags | vexo::OPEN_SOUND_TRACKS);
}

TEST(CutMovieDecode, CompleteFramesDecodeAsInTheWholeMovie) {
  ASSERT_EQ(vexo::start_async_thread(0), 1u);
  vexo::test::ToneMovie tone;
  const std::vector<uint8_t> whole = vexo::test::make_tone_movie(tone);
  ASSERT_FALSE(whole.empty());
  const Pictures reference = decode_pictures(open_silent(whole.data(), vexo::OPEN_FROM_MEMORY));
  ASSERT_EQ(reference.size(), tone.frames);
  std::vector<size_t> frame_ends;
  // frame_ends counts single samples, not stereo pairs, so its entries can be used directly as
  // offsets into reference_pcm.
  const std::vector<int16_t> reference_pcm = vexo::test::engine_pcm(whole, 0, &frame_ends);
  ASSERT_EQ(frame_ends.size(), tone.frames);

  // index[k] is the offset at which frame k ends, counting from 1. Its lowest bit is not part of
  // the offset and is masked off wherever an entry is used.
  const uint32_t* index = reinterpret_cast<const uint32_t*>(whole.data() + 44 + 12);
  // Three cuts: one byte short of the whole, 7 bytes beyond the end of frame 25, and exactly at
  // the end of frame 3. The last one checks the boundary, as a frame ending right at the cut
  // counts as complete.
  for (size_t keep : {whole.size() - 1, size_t(index[25] & ~1u) + 7, size_t(index[3] & ~1u)}) {
    uint32_t complete = 0;
    while (complete < tone.frames && (index[complete + 1] & ~1u) <= keep) ++complete;
    SCOPED_TRACE(testing::Message() << keep << " bytes, " << complete << " complete frames");
    std::vector<uint8_t> image(whole.begin(), whole.begin() + keep);
    vexo_test::TempFile file("cut-decode", image);
    Pictures from_file = decode_pictures(open_silent(file.path.c_str(), 0));
    // open_movie gets only a pointer, so the shortened length must be told separately before the
    // image is opened.
    vexo::set_memory_size(image.size());
    Pictures from_memory = decode_pictures(open_silent(image.data(), vexo::OPEN_FROM_MEMORY));
    // Both expectations are prefixes of the whole movie's output. The sound one reads
    // frame_ends[complete - 1], so at least one frame must be complete; the shortest cut keeps
    // three.
    const Pictures expected(reference.begin(), reference.begin() + complete);
    EXPECT_TRUE(from_file == expected);
    EXPECT_TRUE(from_memory == expected);
    vexo::set_memory_size(image.size());
    const std::vector<int16_t> pcm = vexo::test::engine_pcm(image, 0);
    EXPECT_TRUE(pcm == std::vector<int16_t>(reference_pcm.begin(),
                                            reference_pcm.begin() + frame_ends[complete - 1]));
  }
}

// Audio-only work opens without planes and still gets every sample.
TEST(CutMovieDecode, SoundWithoutFrameBuffersIsTheSame) {
  ASSERT_EQ(vexo::start_async_thread(0), 1u);
  vexo::test::ToneMovie tone;
  tone.width = tone.height = 256;
  const std::vector<uint8_t> whole = vexo::test::make_tone_movie(tone);
  ASSERT_FALSE(whole.empty());
  const std::vector<int16_t> with_planes = vexo::test::engine_pcm(whole, 0);
  // Without this check two failed runs would both be empty and compare as equal.
  ASSERT_FALSE(with_planes.empty());
  EXPECT_TRUE(vexo::test::engine_pcm(whole, 0, nullptr, vexo::OPEN_NO_FRAME_BUFFERS) ==
              with_planes);
}

}  // namespace
