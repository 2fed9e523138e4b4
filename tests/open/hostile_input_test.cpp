// Files and images that are cut short or whose headers ask for far more
// memory than they can use: every complete frame plays, everything else is
// refused cleanly, and what open allocates follows what the movie holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <vexo/vexo.h>

#include "sdk/decode/input/container.h"
#include "tests/open/open_helpers.h"

namespace {

using vexo::ContainerHeader;
using vexo::Movie;
using vexo::movie_of;
using vexo::MovieLayout;
using vexo_test::TempFile;

// Frames of l whose bytes all lie within the first cut bytes.
uint32_t complete_within(const MovieLayout& l, size_t cut) {
  // Entry n of the index is where frame n + 1 starts and so where frame n ends. The low bit of an
  // entry is a flag and not part of the offset, so it is masked off. A cut exactly at a frame's
  // end still counts that frame.
  std::vector<uint32_t> index = vexo::layout_index(l);
  uint32_t n = 0;
  while (n < l.frames.size() && (index[n + 1] & ~1u) <= cut) ++n;
  return n;
}

// Frames count from 1 and entry 0 is the start of the first one, so the entry with the frame's own
// number is its end.
size_t frame_end(const MovieLayout& l, uint32_t frame) {
  return vexo::layout_index(l)[frame] & ~1u;
}

// The three ways each cut movie is opened: a file with the IO thread, a file without it, and an
// image in memory with its size announced.
enum Source { BY_NAME, BY_NAME_NO_IO_THREAD, MEMORY_WITH_SIZE };

struct CutCase {
  const char* what;
  bool streaming;                             // the 120-frame movie, streamed by default
  size_t (*cut)(const MovieLayout&, size_t);  // bytes kept of a file of size bytes
};

// The cuts fall on both sides of a frame boundary. Ten bytes into frame 4 must leave 3 frames, and
// a cut right after frame 2 must leave both of the first two. The lambdas capture nothing, so they
// convert to the plain function pointers of CutCase.
const CutCase kCuts[] = {
    {"whole", false, [](const MovieLayout&, size_t size) { return size; }},
    {"last byte missing", false, [](const MovieLayout&, size_t size) { return size - 1; }},
    {"inside frame 4", false, [](const MovieLayout& l, size_t) { return frame_end(l, 3) + 10; }},
    {"right after frame 2", false, [](const MovieLayout& l, size_t) { return frame_end(l, 2); }},
    {"streamed, last byte missing", true, [](const MovieLayout&, size_t size) { return size - 1; }},
    {"streamed, inside frame 77", true,
     [](const MovieLayout& l, size_t) { return frame_end(l, 76) + 1; }},
};

// Each cut is opened in all three ways and must behave like a shorter movie: the frame count drops
// to the complete frames, those frames match the originals, and playing past the last one starts
// again at frame 1.
TEST(CutMovie, EveryCompleteFramePlaysAndTheFirstIncompleteOneEndsIt) {
  const MovieLayout small = vexo_test::patterned_movie({400, 900, 50, 1200, 700, 300});
  const MovieLayout big = vexo_test::streaming_movie();
  for (const CutCase& c : kCuts) {
    const MovieLayout& l = c.streaming ? big : small;
    const std::vector<uint8_t> whole = vexo::container_finish(l);
    const size_t keep = c.cut(l, whole.size());
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + keep);
    const uint32_t expected = complete_within(l, keep);
    // Every cut in the table must keep at least one frame, as a movie with none is refused and
    // tested separately.
    ASSERT_GT(expected, 0u);
    TempFile file("cut-movie", cut);
    for (Source source : {BY_NAME, BY_NAME_NO_IO_THREAD, MEMORY_WITH_SIZE}) {
      SCOPED_TRACE(testing::Message() << c.what << ", source " << source);
      vexo::MovieHandle* h = nullptr;
      // Exactly the cut length on the heap: a read past it is a real overrun.
      std::vector<uint8_t> image(cut);
      if (source == MEMORY_WITH_SIZE) {
        // The size holds for one open only, so it is set again before each memory open.
        vexo::set_memory_size(image.size());
        h = vexo::open_movie(image.data(), vexo::OPEN_FROM_MEMORY);
      } else {
        h = vexo::open_movie(file.path.c_str(),
                             source == BY_NAME_NO_IO_THREAD ? vexo::OPEN_NO_IO_THREAD : 0);
      }
      ASSERT_NE(h, nullptr) << vexo::get_last_error();
      Movie* m = movie_of(h);
      // Only the long movie opened from a file is streamed. A small file is loaded whole, and a
      // memory image counts as preloaded whatever its length.
      EXPECT_EQ(m->preloaded_data == nullptr, c.streaming && source != MEMORY_WITH_SIZE);
      EXPECT_EQ(h->frame_count, expected);
      EXPECT_EQ(vexo::get_complete_frames(h), expected);
      vexo_test::expect_frames(m, l, expected);
      if (source == MEMORY_WITH_SIZE) {
        EXPECT_LE(m->frame_data + m->frame_size, image.data() + image.size());
      }
      // After the last complete frame the movie starts again, as at its end.
      vexo::next_frame(h);
      EXPECT_EQ(h->current_frame, 1u);
      // Without the IO thread the frame may still be pending here, so it is completed before its
      // bytes are compared.
      vexo::complete_frame_io(m);
      EXPECT_EQ(std::vector<uint8_t>(m->frame_data, m->frame_data + m->frame_size),
                l.frames[0].packet);
      // A shortened movie is not a read error: reaching the cut must leave both error fields at 0.
      EXPECT_EQ(h->read_error, 0u);
      EXPECT_EQ(m->io.read_error, 0u);
      vexo::close_movie(h);
    }
  }
}

TEST(CutMovie, NothingCompleteIsRefused) {
  const MovieLayout l = vexo_test::patterned_movie({400, 900});
  std::vector<uint8_t> bytes = vexo::container_finish(l);
  // One byte short of the end of frame 1, so no frame is complete although the header and tables
  // are.
  bytes.resize(frame_end(l, 1) - 1);
  TempFile file("cut-first", bytes);
  EXPECT_EQ(vexo::open_movie(file.path.c_str(), 0), nullptr);
  EXPECT_STREQ(vexo::get_last_error(), "The file doesn't contain any compressed frames yet.");
  // A memory image carries no length of its own, so without this call the open could not know that
  // the bytes stop early.
  vexo::set_memory_size(bytes.size());
  EXPECT_EQ(vexo::open_movie(bytes.data(), vexo::OPEN_FROM_MEMORY), nullptr);
  EXPECT_STREQ(vexo::get_last_error(), "The file doesn't contain any compressed frames yet.");
}

// Images cut anywhere, each in a heap block of exactly its length, decoded
// frame by frame: what opens has exactly its complete frames.
TEST(MemorySize, ImagesCutAnywhereDecodeInsideTheirBytes) {
  // The decode loop below depends on this thread, so the test stops here if it cannot start.
  ASSERT_EQ(vexo::start_async_thread(0), 1u);
  const MovieLayout l = vexo_test::patterned_movie({400, 900, 50, 1200, 700, 300, 800, 600});
  const std::vector<uint8_t> whole = vexo::container_finish(l);
  // The fixed seed gives the same 100 cuts on every run, and the trace names the length that
  // failed.
  std::mt19937 rng(20261219);
  for (int round = 0; round < 100; ++round) {
    // The remainder is 0 to size - 1, so keep runs from 1 byte up to the whole image.
    const size_t keep = 1 + rng() % whole.size();
    SCOPED_TRACE(keep);
    std::vector<uint8_t> image(whole.begin(), whole.begin() + keep);
    vexo::set_memory_size(keep);
    vexo::MovieHandle* h = vexo::open_movie(image.data(), vexo::OPEN_FROM_MEMORY);
    // A cut before the first frame's start falls in the header or tables and leaves nothing to
    // play.
    const uint32_t complete =
        keep >= (vexo::layout_index(l)[0] & ~1u) ? complete_within(l, keep) : 0;
    // Checked in both directions: an image with a complete frame must open, and one without must
    // be refused.
    ASSERT_EQ(h != nullptr, complete > 0) << vexo::get_last_error();
    if (!h) continue;
    EXPECT_EQ(h->frame_count, complete);
    vexo::pause_movie(h, 1);
    for (uint32_t n = 1; n <= h->frame_count; ++n) {
      EXPECT_EQ(vexo::start_async_decode(h, 0), 1u);
      // The decode must be finished before next_frame moves the movie on. After frame_count rounds
      // the movie has gone once round, so it stands at frame 1 again.
      vexo::wait_async_decode(h);
      vexo::next_frame(h);
    }
    EXPECT_EQ(h->current_frame, 1u);
    vexo::close_movie(h);
  }
}

// The header takes 44 bytes. With 1 or 43 the header itself is incomplete and the image is not
// recognised; with 44, or with one byte missing from the tables, the header is accepted and
// reading the tables fails.
TEST(MemorySize, ShortImagesAreRefusedWithoutReadingPastThem) {
  const MovieLayout l = vexo_test::patterned_movie({400, 900, 50});
  const std::vector<uint8_t> whole = vexo::container_finish(l);
  // The first frame follows the tables directly, so its offset is also their length.
  const size_t tables_end = vexo::layout_index(l)[0] & ~1u;
  struct Case {
    size_t size;
    const char* error;
  };
  for (Case c : {Case{1, "Not a Vexo file."}, Case{43, "Not a Vexo file."},
                 Case{44, "Error reading Vexo header."},
                 Case{tables_end - 1, "Error reading Vexo header."}}) {
    SCOPED_TRACE(c.size);
    std::vector<uint8_t> image(whole.begin(), whole.begin() + c.size);
    vexo::set_memory_size(c.size);
    EXPECT_EQ(vexo::open_movie(image.data(), vexo::OPEN_FROM_MEMORY), nullptr);
    EXPECT_STREQ(vexo::get_last_error(), c.error);
  }
}

TEST(MemorySize, AppliesToTheNextOpenOnlyAndALongerSizeChangesNothing) {
  const MovieLayout l = vexo_test::patterned_movie({400, 900, 50});
  const std::vector<uint8_t> whole = vexo::container_finish(l);
  // 40 bytes is less than a header, so this open fails. The next one sets no size and must
  // succeed, which shows that even a failed open uses the size up.
  vexo::set_memory_size(40);
  EXPECT_EQ(vexo::open_movie(whole.data(), vexo::OPEN_FROM_MEMORY), nullptr);
  vexo::MovieHandle* h = vexo::open_movie(whole.data(), vexo::OPEN_FROM_MEMORY);
  ASSERT_NE(h, nullptr) << vexo::get_last_error();
  EXPECT_EQ(vexo::get_complete_frames(h), 3u);
  vexo::close_movie(h);
  // A size beyond the container's end must not add frames or alter any.
  vexo::set_memory_size(whole.size() + 5000);
  h = vexo::open_movie(whole.data(), vexo::OPEN_FROM_MEMORY);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(vexo::get_complete_frames(h), 3u);
  vexo_test::expect_frames(movie_of(h), l, 3);
  vexo::close_movie(h);
  EXPECT_EQ(vexo::get_complete_frames(nullptr), 0u);
}

struct AreaCase {
  uint64_t limit;
  uint32_t width, height, flags;
  bool refused;
};

// A limit of 0 means none. The limit itself is still allowed: 64 x 48 is 3072 pixels, so 3072
// passes and 3071 refuses. 32767 x 32767 is 1,073,676,289 pixels, far over the 67,108,864 of 64u
// << 20, yet it opens when no frame buffers are wanted.
TEST(PictureArea, ALimitRefusesLargerPicturesWithTheirSizes) {
  const AreaCase cases[] = {
      {0, 32767, 32767, vexo::OPEN_NO_FRAME_BUFFERS, false},
      {64u << 20, 32767, 32767, 0, true},
      {64u << 20, 32767, 32767, vexo::OPEN_NO_FRAME_BUFFERS, false},  // no planes to limit
      {64 * 48, 64, 48, 0, false},
      {64 * 48 - 1, 64, 48, 0, true},
      {64 * 48, 64, 48, 4u << vexo::OPEN_DISPLAY_MODE_SHIFT, false},  // stored pixels count
  };
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " limit " << c.limit);
    ContainerHeader hd = vexo_test::valid_header();
    hd.width = c.width;
    hd.height = c.height;
    std::vector<uint8_t> bytes = vexo_test::container_for_header(hd);
    vexo::set_max_picture_area(c.limit);
    // The limit stays for every later open.
    for (int again = 0; again < 2; ++again) {
      vexo::MovieHandle* h = vexo::open_movie(bytes.data(), vexo::OPEN_FROM_MEMORY | c.flags);
      EXPECT_EQ(h == nullptr, c.refused);
      if (c.refused) {
        char want[160];
        std::snprintf(want, sizeof want,
                      "Picture too large: %ux%u exceeds the limit of %llu pixels.", c.width,
                      c.height, static_cast<unsigned long long>(c.limit));
        EXPECT_STREQ(vexo::get_last_error(), want);
      }
      // Also reached with a null handle, in the refused cases.
      vexo::close_movie(h);
    }
  }
  // The limit is global and lasts, so it is lifted again for the tests that run after this one.
  vexo::set_max_picture_area(0);
}

// Headers that a few kilobytes of file can carry and that used to size
// allocations by what they claim.
struct GreedyCase {
  const char* what;
  void (*change)(ContainerHeader&);
  uint32_t flags;
};

const GreedyCase kGreedy[] = {
    {"largest picture without planes", [](ContainerHeader& h) { h.width = h.height = 32767; },
     vexo::OPEN_NO_FRAME_BUFFERS},
    {"a hundred million frames per second",
     [](ContainerHeader& h) { h.frame_rate_dividend = 100000000; }, 0},
    {"a 4 GB container in 17 KB",
     [](ContainerHeader& h) { h.file_size_minus_8 = h.largest_frame_size = 0xFFFFFFF0u; }, 0},
};

TEST(GreedyHeaders, OpenAllocatesWhatTheFileCanUse) {
  for (const GreedyCase& c : kGreedy) {
    SCOPED_TRACE(c.what);
    ContainerHeader hd = vexo_test::valid_header();
    c.change(hd);
    TempFile file("greedy", vexo_test::container_for_header(hd, 17 * 1024));
    vexo::MovieHandle* h = vexo::open_movie(file.path.c_str(), c.flags);
    ASSERT_NE(h, nullptr) << vexo::get_last_error();
    Movie* m = movie_of(h);
    EXPECT_EQ(h->frame_count, hd.frame_count);
    // The ring length is bounded by the number of frames, whatever frame rate the header claims.
    EXPECT_LE(m->stats_ring_length, hd.frame_count + 1);
    // Called before the summary, so that any memory it takes counts towards the 4 MB limit below.
    vexo::get_rects(h, 0);
    vexo::PlaybackSummary s{};
    vexo::get_summary(h, &s);
    // A single plane of 32767 x 32767 bytes would already take about 1 GB.
    EXPECT_LT(s.memory_allocated, 4u << 20);
    if (c.flags & vexo::OPEN_NO_FRAME_BUFFERS) {
      EXPECT_EQ(m->frame_buffers, nullptr);
      EXPECT_EQ(m->mask_plane_a, nullptr);
    }
    for (uint32_t n = 1; n <= h->frame_count; ++n) {
      vexo::fetch_frame(m, n);
      vexo::complete_frame_io(m);
      EXPECT_EQ(m->frame_size, 2u);
      EXPECT_EQ(m->io.read_error, 0u);
    }
    vexo::close_movie(h);
  }
}

// 1,000,000 is the largest capacity accepted, and the claimed file size leaves room for it, so the
// header checks pass. Only the real length, 17 KB against an index of 4,000,004 bytes, gives the
// file away, hence the read error and not the corrupt header text.
TEST(GreedyHeaders, AnIndexBeyondTheFileIsRefusedBeforeItIsAllocated) {
  ContainerHeader hd = vexo_test::valid_header();
  hd.index_capacity = 1000000;
  hd.file_size_minus_8 = 0xFFFFFFF0u;
  std::vector<uint8_t> bytes = vexo_test::container_for_header(hd);
  bytes.resize(17 * 1024);  // the index alone would need 4 MB
  TempFile file("greedy-index", bytes);
  EXPECT_EQ(vexo::open_movie(file.path.c_str(), 0), nullptr);
  EXPECT_STREQ(vexo::get_last_error(), "Error reading Vexo header.");
}

TEST(GreedyHeaders, SoundBuffersOfUnplayableTracksGetNoMemory) {
  ContainerHeader hd = vexo_test::valid_header();
  hd.audio_track_count = 2;
  // Two tracks with three 4-byte table entries each make 24 bytes.
  hd.file_size_minus_8 += 24;
  std::vector<uint8_t> bytes = vexo_test::container_for_header(hd);
  for (uint32_t t = 0; t < 2; ++t) {
    // 64 MB rings for 44.1 kHz stereo: far more than the two seconds played.
    vexo::store_u32le(&bytes[44 + 4 * t], 64u << 20);
    vexo::store_u32le(&bytes[52 + 4 * t], vexo::AUDIO_FLAG_VARIANT_A | vexo::AUDIO_FLAG_STEREO |
                                              vexo::AUDIO_FLAG_16BIT | 44100);
  }
  const uint32_t ids[32] = {};
  vexo::set_sound_tracks(32, ids);
  vexo::MovieHandle* h = vexo::open_movie(
      bytes.data(), vexo::OPEN_FROM_MEMORY | vexo::OPEN_SOUND_TRACKS | vexo::OPEN_NO_FRAME_BUFFERS);
  ASSERT_NE(h, nullptr) << vexo::get_last_error();
  vexo::PlaybackSummary s{};
  vexo::get_summary(h, &s);
  // The two claimed rings come to 128 MB; the tracks are not played, so none of that may show up
  // here.
  EXPECT_LT(s.memory_allocated, 4u << 20);
  EXPECT_EQ(movie_of(h)->played_track_count, 0u);
  vexo::close_movie(h);
}

}  // namespace
