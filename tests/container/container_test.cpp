#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <vexo/movie.h>

#include "sdk/decode/input/container.h"
#include "sdk/encode/container_writer.h"
#include "tests/container/movie_fixtures.h"

namespace {

using vexo::ContainerHeader;

constexpr const char* NOT_VEXO = "Not a Vexo file.";
constexpr const char* NO_FRAMES = "The file doesn't contain any compressed frames yet.";
constexpr const char* CORRUPT = "The file has a corrupt header.";

struct HeaderCase {
  const char* what;
  void (*change)(ContainerHeader& h);
  const char* expected;  // null: accepted
};

const HeaderCase kHeaderCases[] = {
    {"valid", [](ContainerHeader&) {}, nullptr},
    {"revision f", [](ContainerHeader& h) { h.signature = vexo::signature_word('f'); }, nullptr},
    {"revision g", [](ContainerHeader& h) { h.signature = vexo::signature_word('g'); }, nullptr},
    {"revision h", [](ContainerHeader& h) { h.signature = vexo::signature_word('h'); }, nullptr},
    {"revision j", [](ContainerHeader& h) { h.signature = vexo::signature_word('j'); }, NOT_VEXO},
    {"revision e", [](ContainerHeader& h) { h.signature = vexo::signature_word('e'); }, NOT_VEXO},
    {"revision I", [](ContainerHeader& h) { h.signature = vexo::signature_word('I'); }, NOT_VEXO},
    {"other letters", [](ContainerHeader& h) { h.signature ^= 0x20; }, NOT_VEXO},
    {"no frames, everything else wrong",
     [](ContainerHeader& h) {
       h.frame_count = 0;
       h.index_capacity = 0xFFFFFFFF;
       h.width = h.height = 0xFFFFFFFF;
       h.frame_rate_dividend = h.frame_rate_divider = 0;
       h.audio_track_count = 1000;
     },
     NO_FRAMES},
    {"capacity below frame count", [](ContainerHeader& h) { h.index_capacity = 3; }, CORRUPT},
    {"capacity above frame count", [](ContainerHeader& h) { h.index_capacity = 10; }, nullptr},
    {"capacity 1,000,000",
     [](ContainerHeader& h) {
       h.index_capacity = 1000000;
       h.file_size_minus_8 = 4000000;
     },
     nullptr},
    {"capacity 1,000,001",
     [](ContainerHeader& h) {
       h.index_capacity = 1000001;
       h.file_size_minus_8 = 0xFFFFFFFF;
     },
     CORRUPT},
    {"largest frame equals file size", [](ContainerHeader& h) { h.largest_frame_size = 64; },
     nullptr},
    {"largest frame beyond file size", [](ContainerHeader& h) { h.largest_frame_size = 65; },
     CORRUPT},
    {"256 tracks",
     [](ContainerHeader& h) {
       h.audio_track_count = 256;
       h.file_size_minus_8 = 257 * 4 * 4;
     },
     nullptr},
    {"257 tracks",
     [](ContainerHeader& h) {
       h.audio_track_count = 257;
       h.file_size_minus_8 = 0xFFFFFFFF;
     },
     CORRUPT},
    {"table product at file size",
     [](ContainerHeader& h) {
       h.audio_track_count = 2;
       h.file_size_minus_8 = 3 * 4 * 4;
     },
     nullptr},
    {"table product beyond file size",
     [](ContainerHeader& h) {
       h.audio_track_count = 2;
       h.file_size_minus_8 = 3 * 4 * 4 - 1;
       h.largest_frame_size = 0;
     },
     CORRUPT},
    {"width 32767", [](ContainerHeader& h) { h.width = 32767; }, nullptr},
    {"width 32768", [](ContainerHeader& h) { h.width = 32768; }, CORRUPT},
    {"height 32767", [](ContainerHeader& h) { h.height = 32767; }, nullptr},
    {"height 32768", [](ContainerHeader& h) { h.height = 32768; }, CORRUPT},
    {"dividend 0", [](ContainerHeader& h) { h.frame_rate_dividend = 0; }, CORRUPT},
    {"divider 0", [](ContainerHeader& h) { h.frame_rate_divider = 0; }, CORRUPT},
};

TEST(ContainerHeader, ChecksInOrderWithTheirTexts) {
  for (const HeaderCase& c : kHeaderCases) {
    ContainerHeader h = vexo_test::valid_header();
    c.change(h);
    const char* got = vexo::check_header(h, false);
    if (c.expected)
      EXPECT_STREQ(got, c.expected) << c.what;
    else
      EXPECT_EQ(got, nullptr) << c.what << ": " << got;
  }
}

TEST(ContainerHeader, ReadErrorIsNotAVexoFile) {
  EXPECT_STREQ(vexo::check_header(vexo_test::valid_header(), true), NOT_VEXO);
}

TEST(ContainerHeader, ParsesWhatTheWriterWrote) {
  ContainerHeader h{};
  uint32_t* f = &h.signature;
  for (uint32_t i = 0; i < 11; ++i) f[i] = 0x01020304u * (i + 1) + i;
  uint8_t bytes[44];
  vexo::write_header(bytes, h);
  EXPECT_EQ(bytes[0], 0x04);  // little-endian
  ContainerHeader back = vexo::parse_header(bytes);
  EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
}

TEST(ContainerHeader, RevisionFlags) {
  const uint32_t both = vexo::OPEN_REVISION_PRE_H | vexo::OPEN_REVISION_PRE_I;
  EXPECT_EQ(vexo::revision_open_flags(vexo::signature_word('f')), both);
  EXPECT_EQ(vexo::revision_open_flags(vexo::signature_word('g')), both);
  EXPECT_EQ(vexo::revision_open_flags(vexo::signature_word('h')), vexo::OPEN_REVISION_PRE_I);
  EXPECT_EQ(vexo::revision_open_flags(vexo::signature_word('i')), 0u);
}

TEST(FrameRate, RoundedToNearestAtLeastOne) {
  EXPECT_EQ(vexo::rounded_frame_rate(5000000, 333333), 15u);
  EXPECT_EQ(vexo::rounded_frame_rate(10, 1), 10u);
  EXPECT_EQ(vexo::rounded_frame_rate(30000, 1001), 30u);
  EXPECT_EQ(vexo::rounded_frame_rate(25, 2), 13u);  // 12.5 rounds up
  EXPECT_EQ(vexo::rounded_frame_rate(1, 1000), 1u);
  // The sum must not wrap to a tiny rate.
  EXPECT_EQ(vexo::rounded_frame_rate(0xFFFFFFFF, 3), 1431655765u);
}

struct RateResult {
  bool ok;
  uint32_t rate, frame;
};

RateResult rate_of(const std::vector<uint32_t>& index, uint32_t frames, uint32_t dividend,
                   uint32_t divider) {
  RateResult r{};
  r.ok = vexo::check_index(index.data(), frames, dividend, divider, &r.rate, &r.frame);
  return r;
}

TEST(FrameIndex, OneFrameMovieAveragesWithKeyframeBits) {
  // Entries 53 (offset 52, keyframe) and 14848 at 10 fps.
  RateResult r = rate_of({53, 14848}, 1, 10, 1);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.rate, 147950u);
  EXPECT_EQ(r.frame, 0u);
}

// Index of frames with the given sizes, starting at first, keyframe on frame 1.
std::vector<uint32_t> index_of(const std::vector<uint32_t>& sizes, uint32_t first = 852) {
  std::vector<uint32_t> index{first | 1};
  for (uint32_t s : sizes) index.push_back((index.back() & ~1u) + s);
  return index;
}

TEST(FrameIndex, BusiestSecondWins) {
  // 201 frames at 5000000/333333 (15 per second): the first second carries
  // 662575 bytes (its start entry's keyframe bit is subtracted with it),
  // every later window less.
  std::vector<uint32_t> sizes(201, 20000);
  for (int i = 0; i < 15; ++i) sizes[i] = 44170;
  sizes[0] = 662576 - 14 * 44170;
  RateResult r = rate_of(index_of(sizes), 201, 5000000, 333333);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.rate, 662575u);
  EXPECT_EQ(r.frame, 0u);

  // A later, busier second; its start is remembered.
  sizes.assign(201, 1000);
  sizes[100] = 500000;
  r = rate_of(index_of(sizes), 201, 5000000, 333333);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.rate, 500000u + 14 * 1000);
  EXPECT_EQ(r.frame, 86u);  // the first of the fifteen equal windows that hold it
}

TEST(FrameIndex, TiesKeepTheEarlierSecond) {
  // Two frames per second, every window 20 bytes.
  RateResult r = rate_of({1000, 1010, 1020, 1030, 1040}, 4, 2, 1);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.frame, 0u);
  EXPECT_EQ(r.rate, 20u);
  // The keyframe bit of entry 0 makes the first window one byte smaller.
  r = rate_of({1001, 1010, 1020, 1030, 1040}, 4, 2, 1);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.frame, 1u);
  EXPECT_EQ(r.rate, 20u);
}

TEST(FrameIndex, ShortMoviesAverage) {
  // Fewer frames than one second: W is 0, the whole movie is averaged.
  RateResult r = rate_of(index_of({100, 300, 200}, 1000), 3, 25, 1);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.rate, (1600u - 1001u) * 25 / 3);
  EXPECT_EQ(r.frame, 0u);
}

TEST(FrameIndex, AveragedRateSaturatesAt32Bits) {
  RateResult r = rate_of({0, 0xFFFFFF00}, 1, 0xFFFFFFFF, 1);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.rate, 0xFFFFFFFFu);
}

TEST(FrameIndex, EntriesMustStrictlyIncrease) {
  struct Case {
    std::vector<uint32_t> index;
    uint32_t frames;
    bool ok;
  } cases[] = {
      {{100, 100, 200}, 2, false},     // equal entries
      {{100, 101, 200}, 2, true},      // differ only in the keyframe bit: an empty frame
      {{101, 100, 200}, 2, false},     // keyframe bit makes the first larger
      {{100, 200, 150}, 2, false},     // the end entry decreases
      {{100, 200, 300, 5}, 3, false},  // within the averaged tail too (W = 0)
      {{100, 200, 300, 250, 400, 500, 600, 700}, 7, false},  // inside the windows
      {{100, 200, 300, 5}, 2, true},                         // reserved entries are not looked at
  };
  for (const Case& c : cases) EXPECT_EQ(rate_of(c.index, c.frames, 2, 1).ok, c.ok);
}

struct Collected {
  std::vector<uint32_t> slots;
  std::vector<std::vector<uint8_t>> parts;
};

void collect(void* context, uint32_t slot, const uint8_t* part, uint32_t size) {
  auto* c = static_cast<Collected*>(context);
  c->slots.push_back(slot);
  c->parts.emplace_back(part, part + size);
}

TEST(FramePacket, AudioPartsGoToPlayedTracksAndVideoFollows) {
  std::vector<std::vector<uint8_t>> parts{{1, 2, 3}, {}, {9, 9, 9, 9, 9}};
  std::vector<uint8_t> video{7, 7, 7, 7};
  std::vector<uint8_t> packet = vexo::frame_packet(parts, video);
  ASSERT_EQ(packet.size(), 4 + 3 + 4 + 4 + 5 + 4u);

  const uint32_t played[] = {2, 0};
  Collected got;
  vexo::PacketVideo v = vexo::split_frame_packet(
      packet.data(), static_cast<uint32_t>(packet.size()), 3, played, 2, collect, &got);
  ASSERT_EQ(got.slots, (std::vector<uint32_t>{1, 0}));  // in file order, by played slot
  EXPECT_EQ(got.parts[0], parts[0]);
  EXPECT_EQ(got.parts[1], parts[2]);
  ASSERT_NE(v.start, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(v.start, v.end), video);

  // No played track (or audio not wanted): the walk still skips every part.
  Collected none;
  v = vexo::split_frame_packet(packet.data(), static_cast<uint32_t>(packet.size()), 3, nullptr, 0,
                               collect, &none);
  EXPECT_TRUE(none.slots.empty());
  ASSERT_NE(v.start, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(v.start, v.end), video);
  v = vexo::split_frame_packet(packet.data(), static_cast<uint32_t>(packet.size()), 3, played, 2,
                               nullptr, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(v.start, v.end), video);
}

TEST(FramePacket, PartsRunningPastThePacketEndTheWalk) {
  std::vector<uint8_t> packet = vexo::frame_packet({{1, 2, 3}, {4, 5}}, {});
  const uint32_t played[] = {0, 1};
  struct Case {
    uint32_t size;  // bytes of the packet given to the split
    uint32_t tracks;
    size_t parts_seen;
    bool video;
  } cases[] = {
      {static_cast<uint32_t>(packet.size()), 2, 2, true},       // empty video part at the very end
      {static_cast<uint32_t>(packet.size()) - 1, 2, 1, false},  // second part cut
      {7, 2, 1, false},  // first part ends at the packet end: track 1's size lies beyond it
      {9, 2, 1, false},  // half a size word
      {2, 2, 0, false},
      {0, 0, 0, true},  // no tracks, empty packet
  };
  for (const Case& c : cases) {
    Collected got;
    vexo::PacketVideo v =
        vexo::split_frame_packet(packet.data(), c.size, c.tracks, played, 2, collect, &got);
    EXPECT_EQ(got.parts.size(), c.parts_seen) << c.size;
    EXPECT_EQ(v.start != nullptr, c.video) << c.size;
  }
  // A size word near 2^32 must not wrap back inside the packet.
  std::vector<uint8_t> hostile{0xFC, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
  Collected got;
  vexo::PacketVideo v = vexo::split_frame_packet(hostile.data(), 8, 1, played, 1, collect, &got);
  EXPECT_TRUE(got.parts.empty());
  EXPECT_EQ(v.start, nullptr);
}

TEST(ContainerWriter, WellFormedLayout) {
  // 201 frames, capacity 201, no audio: the first frame sits at 852.
  vexo::MovieLayout l = vexo_test::patterned_movie(std::vector<uint32_t>(201, 10));
  std::vector<uint8_t> bytes = vexo::container_finish(l);
  ContainerHeader h = vexo::parse_header(bytes.data());
  EXPECT_EQ(vexo::check_header(h, false), nullptr);
  EXPECT_EQ(h.file_size_minus_8 + 8, bytes.size());
  EXPECT_EQ(vexo::load_u32le(bytes.data() + 44), 852u | 1);
  EXPECT_EQ(vexo::load_u32le(bytes.data() + 44 + 4 * 201), bytes.size());
  EXPECT_EQ(h.largest_frame_size, 10u);

  // Tracks: three parallel arrays, then the index, reserved entries at the end.
  l = vexo_test::patterned_movie({5, 7});
  l.tracks = {{100, 0x8000AC44, 7}, {200, 0x10005622, 9}};
  l.index_capacity = 4;
  bytes = vexo::container_finish(l);
  const uint8_t* t = bytes.data() + 44;
  EXPECT_EQ(vexo::load_u32le(t + 0), 100u);
  EXPECT_EQ(vexo::load_u32le(t + 4), 200u);
  EXPECT_EQ(vexo::load_u32le(t + 8), 0x8000AC44u);
  EXPECT_EQ(vexo::load_u32le(t + 12), 0x10005622u);
  EXPECT_EQ(vexo::load_u32le(t + 16), 7u);
  EXPECT_EQ(vexo::load_u32le(t + 20), 9u);
  // Odd packets are padded with a zero byte: offsets stay even.
  uint32_t first = 44 + 24 + 20;
  const uint32_t expected[] = {first | 1, first + 6, first + 14, first + 14, first + 14};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(vexo::load_u32le(t + 24 + 4 * i), expected[i]) << i;
  ASSERT_EQ(bytes.size(), first + 14u);
  EXPECT_EQ(bytes[first + 5], 0);
  EXPECT_EQ(bytes[first + 13], 0);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + first, bytes.begin() + first + 5),
            l.frames[0].packet);
  EXPECT_EQ(vexo::parse_header(bytes.data()).largest_frame_size, 8u);
}

}  // namespace

namespace {

TEST(FrameIndex, CompleteFramesEndWithinThePresentBytes) {
  // Frames of 48, 50 and 50 bytes; keyframe bits do not move the offsets.
  const uint32_t index[] = {53, 100, 151, 200};
  struct Case {
    uint64_t data_end;
    uint32_t complete, largest;
  };
  for (Case c : {Case{200, 3, 50}, Case{1000, 3, 50}, Case{199, 2, 50}, Case{150, 2, 50},
                 Case{149, 1, 48}, Case{100, 1, 48}, Case{99, 0, 0}, Case{0, 0, 0}}) {
    SCOPED_TRACE(c.data_end);
    uint32_t largest = 12345;
    EXPECT_EQ(vexo::count_complete_frames(index, 3, c.data_end, &largest), c.complete);
    EXPECT_EQ(largest, c.largest);
  }
}

}  // namespace
