/*
 * Builds small movies with known packets, opens them through open_movie in different ways, and
 * checks the resulting handle, its buffers and the frames it delivers. A test writes a MovieLayout
 * out with container_finish, passes the bytes as a temporary file or as memory, and compares
 * results with values worked out from the same layout. Settings made with the set_ functions are
 * state shared between calls: they must come before the open they are meant for, and that open
 * uses most of them up. A movie opened from memory can point straight into the caller's bytes, so
 * the vector holding them has to live until close_movie.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <memory>
#include <vector>

#include <vexo/vexo.h>

#include "sdk/decode/input/container.h"
#include "sdk/decode/input/io_thread.h"
#include "sdk/decode/playback/preopen.h"
#include "sdk/decode/input/read_ahead.h"
#include "tests/open/open_helpers.h"

namespace {

using vexo::Movie;
using vexo::movie_of;
using vexo::MovieLayout;
using vexo_test::TempFile;

// 1000 leaves 104 modulo 128, so an embedded movie sits at a different alignment than one at the
// start of a file.
constexpr uint32_t JUNK = 1000;  // bytes before an embedded movie

// The filler is 0x5A rather than zero, and an open that starts at byte 0 of the result must fail;
// PreOpenSettingsApplyToOneOpen depends on that to show that an offset was dropped.
std::vector<uint8_t> embedded(const std::vector<uint8_t>& movie) {
  std::vector<uint8_t> out(JUNK + movie.size(), 0x5A);
  std::copy(movie.begin(), movie.end(), out.begin() + JUNK);
  return out;
}

// Rebuilds the index from the layout and lets check_index work out the highest rate, so the test
// compares the opened handle with a value that did not pass through the file. The frame output is
// required by the call but not used here.
uint32_t expected_rate(const MovieLayout& l) {
  std::vector<uint32_t> index = vexo::layout_index(l);
  uint32_t rate = 0, frame = 0;
  EXPECT_TRUE(vexo::check_index(index.data(), static_cast<uint32_t>(l.frames.size()),
                                l.rate_dividend, l.rate_divider, &rate, &frame));
  return rate;
}

// The first three read a file and the last two an image in memory. The two descriptor cases differ
// in who gives the movie's start: a set_file_offset call, or the descriptor's own position.
enum Source {
  BY_NAME,
  BY_DESCRIPTOR_AT_OFFSET,
  BY_DESCRIPTOR_HERE,
  FROM_MEMORY,
  FROM_MEMORY_UNALIGNED
};

struct SourceCase {
  const char* what;
  Source source;
  uint32_t flags;
  bool streamed;  // read through the ring rather than in memory
};

// The flags here are those of the case itself; the test adds the handle, offset and memory flags
// that belong to the source.
const SourceCase kSources[] = {
    {"name", BY_NAME, 0, true},
    {"name, no IO thread", BY_NAME, vexo::OPEN_NO_IO_THREAD, true},
    {"name, no fill", BY_NAME, vexo::OPEN_NO_FILL, true},
    {"name, preload", BY_NAME, vexo::OPEN_PRELOAD, false},
    {"descriptor at offset", BY_DESCRIPTOR_AT_OFFSET, 0, true},
    {"descriptor where it stands", BY_DESCRIPTOR_HERE, vexo::OPEN_NO_IO_THREAD, true},
    {"memory", FROM_MEMORY, 0, false},
    {"memory, unaligned", FROM_MEMORY_UNALIGNED, 0, false},
};

TEST(Open, EverySourceDeliversEveryFrame) {
  MovieLayout l = vexo_test::streaming_movie();
  std::vector<uint8_t> bytes = vexo::container_finish(l);
  TempFile plain("open", bytes);
  TempFile offset_file("open-offset", embedded(bytes));
  for (const SourceCase& c : kSources) {
    SCOPED_TRACE(c.what);
    // Stays -1 for names and memory, which is how the end of the loop knows there is no descriptor
    // to check and close.
    int fd = -1;
    // Declared outside the switch because the open movie may read from it until close_movie.
    std::vector<uint8_t> image;
    // An untyped pointer, since open_movie takes a path, a wrapped descriptor or a memory image
    // through the same argument and tells them apart by the flags.
    const void* name = plain.path.c_str();
    uint32_t flags = c.flags;
    switch (c.source) {
      case BY_NAME:
        break;
      case BY_DESCRIPTOR_AT_OFFSET:
        fd = ::open(offset_file.path.c_str(), O_RDONLY);
        ::lseek(fd, 17, SEEK_SET);  // not where the movie is
        vexo::set_file_offset(JUNK);
        flags |= vexo::OPEN_FILE_HANDLE | vexo::OPEN_FILE_OFFSET;
        name = vexo::file_handle_name(fd);
        break;
      case BY_DESCRIPTOR_HERE:
        fd = ::open(offset_file.path.c_str(), O_RDONLY);
        ::lseek(fd, JUNK, SEEK_SET);
        // Without OPEN_FILE_OFFSET the movie is expected at the descriptor's current position, so
        // the seek to JUNK has to come before the open.
        flags |= vexo::OPEN_FILE_HANDLE;
        name = vexo::file_handle_name(fd);
        break;
      case FROM_MEMORY:
      case FROM_MEMORY_UNALIGNED:
        // The 8 spare bytes leave room for the shift of 3 in the unaligned case.
        image.assign(bytes.size() + 8, 0);
        {
          size_t at = c.source == FROM_MEMORY_UNALIGNED ? 3 : 0;
          std::memcpy(image.data() + at, bytes.data(), bytes.size());
          name = image.data() + at;
        }
        flags |= vexo::OPEN_FROM_MEMORY;
        break;
    }
    vexo::MovieHandle* h = vexo::open_movie(name, flags);
    ASSERT_NE(h, nullptr) << vexo::get_last_error();
    EXPECT_STREQ(vexo::get_last_error(), "");
    Movie* m = movie_of(h);
    EXPECT_EQ(h->width, 64u);
    EXPECT_EQ(h->height, 48u);
    EXPECT_EQ(h->frame_count, 120u);
    EXPECT_EQ(h->current_frame, 1u);
    EXPECT_EQ(m->frames_played, 0u);
    EXPECT_EQ(h->rate_dividend, 25u);
    EXPECT_EQ(h->rate_divider, 1u);
    EXPECT_EQ(h->highest_rate, expected_rate(l));
    EXPECT_EQ(h->file_size_minus_8 + 8, bytes.size());
    // The field holds an offset given through set_file_offset. For a descriptor used where it
    // stands it is 0, although the movie begins at byte 1000 of that file.
    EXPECT_EQ(h->file_offset, c.source == BY_DESCRIPTOR_AT_OFFSET ? JUNK : 0u);
    EXPECT_EQ(m->preloaded_data == nullptr, c.streamed);
    if (c.source == FROM_MEMORY) {
      // The first index entry is the offset of frame 1 once its low bit is masked off. Equality of
      // the pointers shows that the packets were not copied; the unaligned case makes no such
      // demand.
      EXPECT_EQ(m->preloaded_data, image.data() + (vexo::layout_index(l)[0] & ~1u));  // in place
    }
    // Two passes: sequential reads, then the loop back to frame 1.
    vexo_test::expect_frames(m, l, 120 + 5);
    // A jump back and one forward.
    vexo_test::expect_frames(m, l, 3, 60);
    // The last pass ended on frame 62, so this one jumps backwards to 20 and reads 20, 21 and 22.
    vexo_test::expect_frames(m, l, 3, 20);
    vexo::close_movie(h);
    if (fd >= 0) {
      // The caller's descriptor stays open, where the caller left it.
      off_t here = ::lseek(fd, 0, SEEK_CUR);
      // Position 17 was set before the open in the offset case and JUNK in the other, so reading
      // the movie must leave the shared file position unchanged or restore it.
      EXPECT_EQ(here, c.source == BY_DESCRIPTOR_HERE ? JUNK : 17);
      // Closing succeeds only if close_movie left the descriptor open.
      EXPECT_EQ(::close(fd), 0);
    }
  }
}

TEST(Open, CloseOfNullDoesNothing) { vexo::close_movie(nullptr); }

// Pairs the flags stored in the header with those given by the caller, and lists the size and
// effective flags that should come out of the two.
struct FlagCase {
  const char* what;
  uint32_t video_flags;
  uint32_t open_flags;
  uint32_t width, height;  // output
  uint32_t mode;           // in the effective flags
  bool alpha, grayscale;
};

// The mode occupies the same bits in the header's flags and in the open flags, so one helper
// serves both. Mode 3 gives 0x30000000.
constexpr uint32_t mode_bits(uint32_t mode) { return mode << 28; }

// A nonzero mode from the caller replaces the header's, and a caller's 7 ends up as mode 0,
// whereas a 7 in the header stays 7. Alpha needs both the file and the caller; grayscale needs
// just one of them.
const FlagCase kFlagCases[] = {
    {"as stored", 0, 0, 100, 60, 0, false, false},
    {"header 1: height doubled", mode_bits(1), 0, 100, 120, 1, false, false},
    {"header 2: height doubled", mode_bits(2), 0, 100, 120, 2, false, false},
    {"header 3: width doubled", mode_bits(3), 0, 200, 60, 3, false, false},
    {"header 4: both", mode_bits(4), 0, 200, 120, 4, false, false},
    {"header 5: both", mode_bits(5), 0, 200, 120, 5, false, false},
    {"header 6: stored", mode_bits(6), 0, 100, 60, 6, false, false},
    {"header 7: stored", mode_bits(7), 0, 100, 60, 7, false, false},
    {"caller 7 keeps the stored size", mode_bits(4), mode_bits(7), 100, 60, 0, false, false},
    {"caller's mode wins", mode_bits(1), mode_bits(3), 200, 60, 3, false, false},
    {"alpha without alpha in the file", 0, vexo::OPEN_ALPHA, 100, 60, 0, false, false},
    {"alpha with alpha in the file", vexo::VIDEO_FLAG_ALPHA, vexo::OPEN_ALPHA, 100, 60, 0, true,
     false},
    {"alpha in the file, not asked", vexo::VIDEO_FLAG_ALPHA, 0, 100, 60, 0, false, false},
    {"grayscale file", vexo::VIDEO_FLAG_GRAYSCALE, 0, 100, 60, 0, false, true},
    {"grayscale asked", 0, vexo::OPEN_GRAYSCALE, 100, 60, 0, false, true},
};

TEST(Open, EffectiveFlagsAndOutputSize) {
  for (const FlagCase& c : kFlagCases) {
    SCOPED_TRACE(c.what);
    // Two frames, not one: a single-frame movie gets one buffer set, and the alpha check below
    // looks at sets[1].
    MovieLayout l = vexo_test::patterned_movie({100, 100}, 100, 60);
    l.video_flags = c.video_flags;
    std::vector<uint8_t> bytes = vexo::container_finish(l);
    vexo::MovieHandle* h = vexo::open_movie(bytes.data(), c.open_flags | vexo::OPEN_FROM_MEMORY);
    ASSERT_NE(h, nullptr) << vexo::get_last_error();
    Movie* m = movie_of(h);
    EXPECT_EQ(h->width, c.width);
    EXPECT_EQ(h->height, c.height);
    // Doubling affects the output size alone; the stored size remains that of the file.
    EXPECT_EQ(m->stored_width, 100u);
    EXPECT_EQ(m->stored_height, 60u);
    EXPECT_EQ((h->open_flags & vexo::OPEN_DISPLAY_MODE) >> 28, c.mode);
    EXPECT_EQ((h->open_flags & vexo::OPEN_ALPHA) != 0, c.alpha);
    EXPECT_EQ((h->open_flags & vexo::OPEN_GRAYSCALE) != 0, c.grayscale);
    // The header's flags are reported as stored, even where the caller's mode overrides them in
    // open_flags.
    EXPECT_EQ(h->video_flags, c.video_flags);
    ASSERT_NE(m->frame_buffers, nullptr);
    EXPECT_EQ(m->frame_buffers->sets[1].planes[vexo::PLANE_ALPHA].present, c.alpha ? 1u : 0u);
    // Masks: 16-pixel blocks of the stored width (rounded to 16 bytes) by
    // 16-pixel rows of the output height.
    EXPECT_EQ(m->mask_pitch, 16u);
    // An output height of 60 gives 4 rows of blocks and 64 bytes; a doubled height of 120 gives 8
    // rows and 128 bytes.
    EXPECT_EQ(m->mask_size, 16u * ((c.height + 15) / 16));
    // Bundle sizes follow the output width, so a doubled width is sized for 200 pixels, not 100.
    EXPECT_EQ(m->bundle_sizes.bytes[0], vexo::compute_bundle_sizes(c.width).bytes[0]);
    vexo::close_movie(h);
  }
}

// The flags accumulate towards older letters: i sets neither, h sets one, g and f set both. The
// signature still tells f from g.
TEST(Open, RevisionLettersBecomeFlags) {
  const struct {
    char revision;
    uint32_t flags;
  } cases[] = {{'f', vexo::OPEN_REVISION_PRE_H | vexo::OPEN_REVISION_PRE_I},
               {'g', vexo::OPEN_REVISION_PRE_H | vexo::OPEN_REVISION_PRE_I},
               {'h', vexo::OPEN_REVISION_PRE_I},
               {'i', 0}};
  for (const auto& c : cases) {
    MovieLayout l = vexo_test::patterned_movie({10, 10});
    l.revision = c.revision;
    std::vector<uint8_t> bytes = vexo::container_finish(l);
    vexo::MovieHandle* h = vexo::open_movie(bytes.data(), vexo::OPEN_FROM_MEMORY);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->open_flags & (vexo::OPEN_REVISION_PRE_H | vexo::OPEN_REVISION_PRE_I), c.flags)
        << c.revision;
    EXPECT_EQ(movie_of(h)->signature, vexo::signature_word(c.revision));
    vexo::close_movie(h);
  }
}

TEST(Open, FrameBuffersStartBlackWithNeutralChroma) {
  // Neither dimension fits the buffers exactly: 865 is padded to a pitch of 872, and half of 616
  // is 308, padded to 312 chroma rows.
  MovieLayout l = vexo_test::patterned_movie({10, 10}, 865, 616);
  l.video_flags = vexo::VIDEO_FLAG_ALPHA;
  std::vector<uint8_t> bytes = vexo::container_finish(l);
  vexo::MovieHandle* h = vexo::open_movie(bytes.data(), vexo::OPEN_FROM_MEMORY | vexo::OPEN_ALPHA);
  ASSERT_NE(h, nullptr);
  const vexo::DecodedPlanes* d = movie_of(h)->frame_buffers;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->set_count, 2u);
  EXPECT_EQ(d->current, 0u);
  EXPECT_NE(d->sets[0].planes[0].pixels, d->sets[1].planes[0].pixels);
  for (uint32_t s = 0; s < 2; ++s) {
    for (uint32_t p = 0; p < vexo::PLANE_COUNT; ++p) {
      const vexo::PlaneSlot& slot = d->sets[s].planes[p];
      // This must be fatal, because the pixels are read below.
      ASSERT_EQ(slot.present, 1u);
      bool chroma = p == vexo::PLANE_CHROMA_FIRST || p == vexo::PLANE_CHROMA_SECOND;
      uint32_t pitch = chroma ? 448 : 872, rows = chroma ? 312 : 616;
      EXPECT_EQ(slot.pitch, pitch);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(slot.pixels) % 32, 0u);
      uint8_t want = chroma ? 128 : 0;
      size_t bad = 0;
      // Counting wrong bytes gives one message per plane instead of one per byte. The range is
      // pitch times rows, so the padding must hold the starting value too.
      for (size_t i = 0; i < size_t(pitch) * rows; ++i) bad += slot.pixels[i] != want;
      EXPECT_EQ(bad, 0u) << "set " << s << " plane " << p;
    }
  }
  vexo::close_movie(h);

  // One frame: one set, decoded in place. No frame buffers when asked.
  l = vexo_test::patterned_movie({10});
  bytes = vexo::container_finish(l);
  h = vexo::open_movie(bytes.data(), vexo::OPEN_FROM_MEMORY);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(movie_of(h)->frame_buffers->set_count, 1u);
  vexo::close_movie(h);
  h = vexo::open_movie(bytes.data(), vexo::OPEN_FROM_MEMORY | vexo::OPEN_NO_FRAME_BUFFERS);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(movie_of(h)->frame_buffers, nullptr);
  vexo::close_movie(h);
}

TEST(Open, SmallFilesArePreloadedAndTheirInputClosed) {
  // 40 frames of 5000 bytes: within 128 KB of the smallest ring.
  MovieLayout l = vexo_test::patterned_movie(std::vector<uint32_t>(40, 5000));
  TempFile f("preload", vexo::container_finish(l));
  // Taken after the temporary file exists, so a difference later can come only from the open
  // itself.
  int before = vexo_test::open_descriptor_count();
  vexo::MovieHandle* h = vexo::open_movie(f.path.c_str(), 0);
  ASSERT_NE(h, nullptr);
  Movie* m = movie_of(h);
  // The movie is still open at this point, so an equal count means its file has already been
  // closed.
  EXPECT_EQ(vexo_test::open_descriptor_count(), before);
  // The caller passed no flags; the open sets these two itself when it decides to preload.
  EXPECT_TRUE(h->open_flags & vexo::OPEN_PRELOAD);
  EXPECT_TRUE(h->open_flags & vexo::OPEN_NO_IO_THREAD);
  ASSERT_NE(m->preloaded_data, nullptr);
  EXPECT_EQ(m->io.frame_read_ms, 0u);
  EXPECT_EQ(m->io.ring_size, 0u);
  vexo_test::expect_frames(m, l, 45);
  vexo::close_movie(h);
}

TEST(Open, ReadAheadSizing) {
  MovieLayout l = vexo_test::streaming_movie();
  std::vector<uint8_t> bytes = vexo::container_finish(l);
  TempFile f("sizing", bytes);
  // The size as the header counts it, without the first 8 bytes, to match file_size_minus_8.
  uint32_t fsm8 = static_cast<uint32_t>(bytes.size() - 8);

  // Default: one second of the busiest part, rounded to chunks.
  vexo::MovieHandle* h = vexo::open_movie(f.path.c_str(), 0);
  ASSERT_NE(h, nullptr);
  Movie* m = movie_of(h);
  // A rate of 1200000 rounds up to 10 chunks of 131072, or 1310720, and the extra 4096 makes
  // 1314816. The floor of 266240 is two chunks plus 4096.
  uint32_t rounded = ((h->highest_rate + 131071) & ~131071u) + 4096;
  if (rounded < 266240) rounded = 266240;
  EXPECT_EQ(m->io_buffer_size, rounded);
  EXPECT_EQ(m->io.ring_size % vexo::RING_CHUNK, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m->io.ring_start) % 4096, 0u);
  // The extra 4096 bytes are what moving the ring's start up to a 4096 boundary may use up, so the
  // whole chunks still fit.
  EXPECT_GE(m->io.ring_size, rounded - 4096);
  EXPECT_EQ(m->staging_buffer, m->io_ring + m->io_buffer_size);
  vexo::close_movie(h);

  // Within 128 KB of the file: preloaded whatever the flags.
  vexo::set_io_buffer_size(fsm8 - 131072);
  h = vexo::open_movie(f.path.c_str(), vexo::OPEN_IO_SIZE);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(movie_of(h)->preloaded_data, nullptr);
  vexo::close_movie(h);

  // A size of at least nine tenths of a (larger) file becomes the file.
  std::vector<uint32_t> sizes;
  // 300 frames make about 3 MB. The size asked for below is 266240 bytes short of the file, which
  // is within a tenth only for files above about 2.66 MB; the 1.2 MB streaming movie would be too
  // small.
  for (uint32_t n = 0; n < 300; ++n) sizes.push_back(3000 + (n * 7919) % 14000);
  MovieLayout big = vexo_test::patterned_movie(sizes);
  bytes = vexo::container_finish(big);
  TempFile g("sizing-big", bytes);
  fsm8 = static_cast<uint32_t>(bytes.size() - 8);
  // Rounding this up to a chunk and adding 4096 would still leave more than 128 KB to the end of
  // the file, so the preload rule just tested does not apply.
  vexo::set_io_buffer_size(fsm8 - 2 * 131072 - 4096);
  h = vexo::open_movie(g.path.c_str(), vexo::OPEN_IO_SIZE);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(movie_of(h)->io_buffer_size, fsm8 + 16);
  // A ring as large as the file is still a ring: the movie is streamed, not preloaded.
  EXPECT_EQ(movie_of(h)->preloaded_data, nullptr);
  vexo_test::expect_frames(movie_of(h), big, 301);
  vexo::close_movie(h);
}

TEST(Open, PreOpenSettingsApplyToOneOpen) {
  MovieLayout l = vexo_test::streaming_movie();
  std::vector<uint8_t> bytes = vexo::container_finish(l);
  TempFile f("settings", bytes);
  TempFile inner("settings-offset", embedded(bytes));
  const uint32_t all = vexo::OPEN_FRAME_RATE | vexo::OPEN_IO_SIZE | vexo::OPEN_SIMULATE;

  // 50/2 is the same speed as the stored 25/1 but has different terms, so the checks can tell
  // which pair was used.
  vexo::set_frame_rate(50, 2);
  vexo::set_io_buffer_size(5 * 131072);
  vexo::set_simulated_rate(1u << 30);
  vexo::MovieHandle* h = vexo::open_movie(f.path.c_str(), all);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->rate_dividend, 50u);
  EXPECT_EQ(h->rate_divider, 2u);
  EXPECT_EQ(movie_of(h)->stored_rate_dividend, 25u);
  EXPECT_EQ(movie_of(h)->io_buffer_size, 5u * 131072 + 4096);
  EXPECT_EQ(movie_of(h)->simulated_rate, 1u << 30);
  // Two periods at the overriding rate: 4000 / 50 is 80 ms.
  EXPECT_EQ(movie_of(h)->skip_threshold_ms, 2000u * 2 / 50);
  vexo::close_movie(h);

  // The same flags with no new settings must fall back to the file's rate and the default sizes.
  h = vexo::open_movie(f.path.c_str(), all);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->rate_dividend, 25u);
  EXPECT_EQ(h->rate_divider, 1u);
  EXPECT_NE(movie_of(h)->io_buffer_size, 5u * 131072 + 4096);
  EXPECT_EQ(movie_of(h)->simulated_rate, 0u);
  vexo::close_movie(h);

  // Without their flags the settings are ignored, and still used up.
  vexo::set_frame_rate(50, 2);
  h = vexo::open_movie(f.path.c_str(), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->rate_dividend, 25u);
  vexo::close_movie(h);
  // Had the ignored 50/2 been kept, this flag would now pick it up.
  h = vexo::open_movie(f.path.c_str(), vexo::OPEN_FRAME_RATE);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->rate_dividend, 25u);
  vexo::close_movie(h);

  // The file offset: taken once.
  vexo::set_file_offset(JUNK);
  h = vexo::open_movie(inner.path.c_str(), vexo::OPEN_FILE_OFFSET);
  ASSERT_NE(h, nullptr) << vexo::get_last_error();
  vexo_test::expect_frames(movie_of(h), l, 3);
  vexo::close_movie(h);
  // With the offset used up, the open looks at byte 0 and finds filler.
  EXPECT_EQ(vexo::open_movie(inner.path.c_str(), vexo::OPEN_FILE_OFFSET), nullptr);
  EXPECT_STREQ(vexo::get_last_error(), "Not a Vexo file.");

  // The track list survives a failed open, not a successful one.
  const uint32_t ids[] = {5, 6};
  vexo::set_sound_tracks(2, ids);
  EXPECT_EQ(vexo::open_movie("/nonexistent/movie.vxo", vexo::OPEN_SOUND_TRACKS), nullptr);
  vexo::PreOpenSettings s = vexo::take_preopen_settings();
  EXPECT_EQ(s.track_count, 2u);
  EXPECT_EQ(s.track_ids[0], 5u);
  h = vexo::open_movie(f.path.c_str(), vexo::OPEN_SOUND_TRACKS);
  ASSERT_NE(h, nullptr);
  vexo::close_movie(h);
  s = vexo::take_preopen_settings();
  // After the successful open the list reads as one track with id 0, no longer the two set above.
  EXPECT_EQ(s.track_count, 1u);
  EXPECT_EQ(s.track_ids[0], 0u);
}

TEST(Open, HandleAfterOpen) {
  MovieLayout l = vexo_test::patterned_movie({10, 20, 30}, 64, 48, 30000, 1001);
  std::vector<uint8_t> bytes = vexo::container_finish(l);
  vexo::MovieHandle* a = vexo::open_movie(bytes.data(), vexo::OPEN_FROM_MEMORY);
  // Both handles share one image, so opening must not depend on having the bytes to itself.
  vexo::MovieHandle* b = vexo::open_movie(bytes.data(), vexo::OPEN_FROM_MEMORY);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  Movie* m = movie_of(a);
  EXPECT_EQ(movie_of(b)->instance_number, m->instance_number + 1);
  // 30 frames per second, but three frames: a window never spans more.
  EXPECT_EQ(m->stats_ring_length, 4u);
  // 2002000 / 30000 is 66.7, cut to 66.
  EXPECT_EQ(m->skip_threshold_ms, 2000u * 1001 / 30000);
  EXPECT_EQ(m->decode_video, 1u);
  EXPECT_EQ(m->rect_count, -1);
  EXPECT_EQ(m->frame_io_pending, 0u);
  EXPECT_EQ(m->sound_tracks[0].clock_speed, vexo::CLOCK_SPEED_ONE);
  EXPECT_EQ(m->played_track_count, 0u);
  EXPECT_EQ(m->largest_frame_size, 30u);
  EXPECT_EQ(m->index_capacity, 3u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
  for (uint32_t r = 0; r < vexo::STAT_RING_COUNT; ++r) EXPECT_EQ(m->stat_rings[r][3], 0u);
  EXPECT_GT(m->memory_allocated, sizeof(Movie));
  vexo::close_movie(a);
  vexo::close_movie(b);
}

}  // namespace

namespace {

// Two frame periods, saturated where a period is longer than any lateness
// can be (lateness is a signed 32-bit count of ms).
TEST(Open, SkipThresholdIsTwoFramePeriods) {
  struct Case {
    uint32_t dividend, divider, ms;
  };
  // The third case comes to 2000000000000 ms, far beyond 32 bits, so the product must be formed in
  // a wider type before it is capped at 0x7FFFFFFF. The fourth is a small fraction of a
  // millisecond and truncates to 0.
  for (Case c : {Case{30000, 1001, 66}, Case{25, 1, 80}, Case{1, 1000000000, 0x7FFFFFFF},
                 Case{100000000, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.dividend << "/" << c.divider);
    MovieLayout l = vexo_test::patterned_movie({10, 20}, 64, 48, c.dividend, c.divider);
    std::vector<uint8_t> bytes = vexo::container_finish(l);
    vexo::MovieHandle* h = vexo::open_movie(bytes.data(), vexo::OPEN_FROM_MEMORY);
    ASSERT_NE(h, nullptr) << vexo::get_last_error();
    EXPECT_EQ(movie_of(h)->skip_threshold_ms, c.ms);
    vexo::close_movie(h);
  }
}

}  // namespace
