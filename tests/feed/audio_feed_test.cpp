// Audio through the engine: tracks chosen at open, parts decoded into the
// rings on the decode threads, rings fed to the outputs, lead-in and routing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <vexo/vexo.h>

#include "sdk/decode/audio/audio_decoder.h"
#include "platform/timer.h"
#include "sdk/decode/feed/audio_feed.h"
#include "sdk/decode/playback/frame_cycle.h"
#include "sdk/decode/playback/movie.h"
#include "sdk/decode/feed/sound_thread.h"
#include "sdk/encode/audio_writer.h"
#include "sdk/encode/container_writer.h"

namespace vexo {
namespace {

// --- A capture output: keeps everything it is given. ---

struct Capture {
  // Guards bytes while commit appends to it. The tests read bytes without it, but only after
  // close_movie.
  std::mutex lock;
  std::vector<uint8_t> bytes;
  uint32_t rate = 0, bits = 0, channels = 0;
  float matrix[16] = {};
  uint32_t speakers = 0;
  // get_buffer hands out this one block of 65536 bytes each time, and commit then keeps its first
  // n bytes.
  uint8_t buffer[1 << 16];
};

// Owns the captures. Open outputs hold raw pointers to them, so reset_captures may run only when
// no movie that uses them is open.
std::vector<Capture*> g_captures;  // in open order
// cap_open copies this and the next two settings into the output, so a test must set them before
// it opens the movie.
uint32_t g_feed_mode = 1;
uint32_t g_min_feed = 0;
uint32_t g_device_channels = 0;
bool g_plays_when_stopped = false;

// The pointer is kept as plain bytes in the output's private area, and memcpy reads it without
// relying on the area's alignment or type.
Capture* cap(SoundOutput* out) {
  Capture* c;
  std::memcpy(&c, out->private_area, sizeof c);
  return c;
}

uint32_t cap_open(SoundOutput* out, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t,
                  MovieHandle*) {
  // Clearing must come first: it would wipe the capture pointer and the callbacks stored below.
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  auto* c = new Capture;
  c->rate = rate;
  c->bits = bits;
  c->channels = channels;
  g_captures.push_back(c);
  std::memcpy(out->private_area, &c, sizeof c);
  out->rate = rate;
  out->bits = bits;
  out->channels = channels;
  out->feed_mode = g_feed_mode;
  out->min_feed = g_min_feed;
  out->device_channels = g_device_channels;
  out->wants_data = [](SoundOutput*) -> uint32_t { return 1; };
  out->get_buffer = [](SoundOutput* o, void** b, uint32_t* n) -> uint32_t {
    *b = cap(o)->buffer;
    *n = sizeof cap(o)->buffer;
    return 1;
  };
  out->commit = [](SoundOutput* o, uint32_t n) -> uint32_t {
    Capture* c = cap(o);
    std::lock_guard<std::mutex> g(c->lock);
    c->bytes.insert(c->bytes.end(), c->buffer, c->buffer + n);
    return 1;
  };
  out->pause_output = [](SoundOutput*, uint32_t p) -> uint32_t { return p; };
  out->set_playing = [](SoundOutput*, uint32_t on) -> uint32_t {
    return on || g_plays_when_stopped;
  };
  out->close_output = [](SoundOutput*) {};
  // Copies 16 floats whatever n says, and records n apart. With 10 speakers and 2 channels only
  // the first 16 of 20 entries are kept.
  out->apply_speaker_matrix = [](SoundOutput* o, const float* m, uint32_t n) {
    std::memcpy(cap(o)->matrix, m, sizeof cap(o)->matrix);
    cap(o)->speakers = n;
  };
  return 1;
}

// Ignores the host value and returns a non-null opener, so the back-end counts as installed.
TrackOpenFunction cap_opener(uintptr_t) { return cap_open; }

void reset_captures() {
  for (Capture* c : g_captures) delete c;
  g_captures.clear();
}

// --- Movies with audio parts made by the block writer. ---

struct Track {
  // flags_variant may also be 0, which makes a track without an audio flag.
  uint32_t id, rate, channels, flags_variant;  // AUDIO_FLAG_VARIANT_A or _B
  bool eight_bit;
};

// Packs the word the container stores for a track: the rate in the low bits, the flags above it.
// The 16-bit flag is set unless the track is eight-bit.
uint32_t rate_and_flags(const Track& t) {
  return t.rate | t.flags_variant | (t.channels == 2 ? AUDIO_FLAG_STEREO : 0) |
         (t.eight_bit ? 0 : AUDIO_FLAG_16BIT);
}

// One part: the byte count to produce, then `blocks` random blocks.
std::vector<uint8_t> random_part(const AudioDecoder* shape, uint32_t blocks, uint32_t count,
                                 std::mt19937& rng) {
  // The part starts with its byte count as a four-byte word; the blocks are appended after it.
  std::vector<uint8_t> part(4);
  std::memcpy(part.data(), &count, 4);
  std::vector<int32_t> values(shape->n);
  std::vector<AudioRun> runs((shape->n + 5) / 8 + 1);
  std::vector<uint8_t> block(64 * 1024);
  for (uint32_t b = 0; b < blocks; ++b) {
    AudioTransformFields f[2];
    std::vector<int32_t> vals[2];
    std::vector<AudioRun> rs[2];
    for (uint32_t t = 0; t < shape->transforms; ++t) {
      vals[t].assign(shape->n, 0);
      // Values 0 and 1 stay zero because the first two coefficients travel in the leading words
      // set below. The others are random from -15 to 15.
      for (uint32_t i = 2; i < shape->n; ++i) vals[t][i] = int32_t(rng() % 31) - 15;
      // (n + 5) / 8 is n - 2 values in groups of eight, rounded up; one more entry is added.
      rs[t].resize((shape->n + 5) / 8 + 1);
      f[t].run_count =
          audio_plan_runs(vals[t].data(), shape->n, rs[t].data(), uint32_t(rs[t].size()));
      // The fields only point into rs and vals, so those arrays must stay alive and unresized
      // until audio_write_block has run.
      f[t].runs = rs[t].data();
      f[t].values = vals[t].data();
      f[t].leading[0] = audio_leading_word(float(int32_t(rng() % 2001) - 1000));
      f[t].leading[1] = audio_leading_word(float(int32_t(rng() % 2001) - 1000));
      for (uint32_t q = 0; q < AUDIO_MAX_BANDS; ++q) f[t].quant_index[q] = uint8_t(20 + rng() % 20);
    }
    const uint32_t n = audio_write_block(shape, f, block.data(), uint32_t(block.size()));
    EXPECT_GT(n, 0u);
    part.insert(part.end(), block.begin(), block.begin() + n);
  }
  return part;
}

// Keeps the parts beside the finished file so that a test can work out the expected sound without
// going through the engine.
struct TestMovie {
  std::vector<uint8_t> image;
  std::vector<std::vector<uint8_t>> parts;  // track 0's part of each frame
};

// frames frames at 10 fps; every track carries the same parts; 4 bytes of
// video after them.
TestMovie make_movie(const std::vector<Track>& tracks, uint32_t frames, uint32_t blocks_per_part,
                     uint32_t seed, uint32_t buffer_bytes = 32768) {
  // A fixed seed makes the same movie on each run, so a mismatch can be reproduced.
  std::mt19937 rng(seed);
  TestMovie tm;
  MovieLayout layout{};
  layout.revision = 'i';
  layout.width = 32;
  layout.height = 32;
  layout.rate_dividend = 10;
  layout.rate_divider = 1;
  for (const Track& t : tracks) layout.tracks.push_back({buffer_bytes, rate_and_flags(t), t.id});
  std::vector<uint8_t> mem(1 << 20);
  // The parts are shaped by the first track alone, so the list must not be empty, and further
  // tracks should share its rate, channels and variant.
  const Track& t0 = tracks[0];
  // The decoder lives inside mem and serves here only to describe block sizes; it decodes nothing.
  AudioDecoder* shape = audio_init(mem.data(), t0.rate, t0.channels,
                                   t0.flags_variant == AUDIO_FLAG_VARIANT_B ? AUDIO_DCT : 0);
  for (uint32_t i = 0; i < frames; ++i) {
    const uint32_t yield = audio_block_yield(shape) * blocks_per_part;
    // Some parts ask for fewer bytes than their blocks yield.
    const uint32_t count = (i % 3 == 2) ? (yield - 40) : yield;
    tm.parts.push_back(random_part(shape, blocks_per_part, count, rng));
    std::vector<std::vector<uint8_t>> audio(tracks.size(), tm.parts.back());
    layout.frames.push_back({frame_packet(audio, std::vector<uint8_t>(4, 0)), i == 0});
  }
  tm.image = container_finish(layout);
  return tm;
}

// What the decoder gives for these parts, straight.
std::vector<uint8_t> reference_pcm(const Track& t, const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> mem(1 << 20);
  // One decoder runs through all the parts in order, so whatever state it carries from block to
  // block also crosses part boundaries, as in continuous playback.
  AudioDecoder* d = audio_init(mem.data(), t.rate, t.channels,
                               t.flags_variant == AUDIO_FLAG_VARIANT_B ? AUDIO_DCT : 0);
  alignas(16) static float work[16384];
  alignas(16) static int16_t pcm[32768];
  std::vector<uint8_t> out;
  for (const auto& part : parts) {
    // The 4 bytes after a part are zero here (the video part follows).
    std::vector<uint8_t> padded(part.begin(), part.end());
    padded.resize(part.size() + 4, 0);
    uint32_t count;
    std::memcpy(&count, padded.data(), 4);
    // The count is rounded down to a multiple of 16: a part that asks for 1000 bytes gives 992.
    count &= ~15u;
    const uint8_t* in = padded.data() + 4;
    // The end is that of the real part, without the padding. For a part of 1 to 3 bytes it lies
    // before in, so the blocks have no input.
    const uint8_t* end = padded.data() + part.size();
    for (uint32_t produced = 0; produced < count;) {
      in += audio_decode_block(d, in, end, pcm, work);
      d->first_block = 0;
      // The last block is cut to what is still owed, so a part yields exactly its rounded count
      // even when its blocks could give more.
      const uint32_t take = std::min(audio_block_yield(d), count - produced);
      out.insert(out.end(), reinterpret_cast<uint8_t*>(pcm),
                 reinterpret_cast<uint8_t*>(pcm) + take);
      produced += take;
    }
  }
  return out;
}

struct Played {
  MovieHandle* movie;
};

// The track list is a setting of the library, so it must be set just before the open that asks for
// it with OPEN_SOUND_TRACKS. Callers keep tm alive until they close the movie.
MovieHandle* open_with(const TestMovie& tm, const std::vector<uint32_t>& ids, uint32_t extra = 0) {
  set_sound_tracks(uint32_t(ids.size()), ids.data());
  return open_movie(tm.image.data(),
                    OPEN_FROM_MEMORY | OPEN_NO_FRAME_BUFFERS | OPEN_SOUND_TRACKS | extra);
}

// Waits until the sound thread has taken everything from the first ring.
void drain(MovieHandle* m) {
  // Looks at the first played track only, so the movie needs one. It gives up quietly after 2000
  // sleeps of 1 ms, about two seconds; a ring still full then shows up in the caller's comparison.
  SoundOutput* out = &movie_of(m)->sound_tracks[0];
  for (int spin = 0; spin < 2000 && ring_held(out) != 0; ++spin)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void play_all(MovieHandle* m, uint32_t frames = 0) {
  pause_movie(m, 1);  // no clock: every part decoded once
  if (!frames) frames = m->frame_count;
  for (uint32_t i = 1; i <= frames; ++i) {
    // A failed assertion returns from play_all only; the calling test carries on and is marked
    // failed.
    ASSERT_EQ(start_async_decode(m, 0), 1u) << get_last_error();
    wait_async_decode(m);
    // Without this wait a later part could find the ring still holding the last one.
    if (g_feed_mode == 0 && g_min_feed == 0) drain(m);  // the ring holds about one part
    // Not called after the last frame asked for, so playback stops there.
    if (i < frames) next_frame(m);
  }
}

class AudioFeed : public ::testing::Test {
 protected:
  // Puts every setting back to its default, since a test may have left its own behind, and frees
  // captures before new outputs are opened.
  void SetUp() override {
    start_async_thread(0);
    ASSERT_EQ(set_sound_output(cap_opener), 1u);
    g_feed_mode = 1;
    g_min_feed = 0;
    g_device_channels = 0;
    g_plays_when_stopped = false;
    reset_captures();
  }
  void TearDown() override { reset_captures(); }
};

TEST_F(AudioFeed, EveryPartReachesTheOutputExactlyInBothFeedModes) {
  const Track cases[] = {
      {1, 22050, 1, AUDIO_FLAG_VARIANT_A, false},
      {1, 44100, 2, AUDIO_FLAG_VARIANT_A, false},
      {1, 32000, 2, AUDIO_FLAG_VARIANT_B, false},
      {1, 11025, 1, AUDIO_FLAG_VARIANT_B, false},
  };
  for (uint32_t mode : {1u, 0u}) {
    for (const Track& t : cases) {
      SCOPED_TRACE(testing::Message() << "feed mode " << mode << " rate " << t.rate << " ch "
                                      << t.channels << " variant " << std::hex << t.flags_variant);
      reset_captures();
      g_feed_mode = mode;
      // The seed depends on rate and mode, so the cases do not all run on the same random values.
      TestMovie tm = make_movie({t}, 12, 3, t.rate + mode);
      MovieHandle* m = open_with(tm, {1});
      ASSERT_NE(m, nullptr) << get_last_error();
      ASSERT_EQ(movie_of(m)->played_track_count, 1u);
      play_all(m);
      drain(m);
      close_movie(m);
      // One played track must open exactly one output.
      ASSERT_EQ(g_captures.size(), 1u);
      EXPECT_EQ(g_captures[0]->bytes, reference_pcm(t, tm.parts));
    }
  }
}

// A part of 1 to 3 bytes announces its count in a word that runs into the
// video part (zeros here) and decodes that many bytes from blocks without
// input, in both variants.
TEST_F(AudioFeed, PartsShorterThanAWordStillDecodeTheirCount) {
  for (uint32_t variant : {AUDIO_FLAG_VARIANT_A, AUDIO_FLAG_VARIANT_B}) {
    for (uint32_t size : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "variant " << std::hex << variant << " size " << size);
      reset_captures();
      const Track t{1, 22050, 1, variant, false};
      TestMovie tm = make_movie({t}, 3, 1, 40 + size);
      // Frame 1 gets a short part announcing 96 bytes.
      std::vector<uint8_t> tiny(size, 0);
      // With zeros in the bytes that follow, the little-endian count word reads 96 for all three
      // sizes. 96 is a multiple of 16, so rounding leaves it alone.
      tiny[0] = 96;
      tm.parts[1] = tiny;
      // The movie is laid out again by hand because make_movie has already packed the original
      // frame 1.
      MovieLayout layout{};
      layout.revision = 'i';
      layout.width = layout.height = 32;
      layout.rate_dividend = 10;
      layout.rate_divider = 1;
      layout.tracks.push_back({32768, rate_and_flags(t), t.id});
      for (uint32_t i = 0; i < 3; ++i)
        layout.frames.push_back({frame_packet({tm.parts[i]}, std::vector<uint8_t>(4, 0)), i == 0});
      tm.image = container_finish(layout);
      MovieHandle* m = open_with(tm, {1});
      ASSERT_NE(m, nullptr) << get_last_error();
      play_all(m);
      close_movie(m);
      ASSERT_EQ(g_captures.size(), 1u);
      const std::vector<uint8_t> want = reference_pcm(t, tm.parts);
      std::vector<uint8_t> mem(1 << 16);
      const uint32_t yield = audio_block_yield(audio_init(
          mem.data(), t.rate, t.channels, variant == AUDIO_FLAG_VARIANT_B ? AUDIO_DCT : 0));
      // Frame 0 gives a full block, frame 1 its 96 bytes, and frame 2 its reduced count after
      // rounding. The full yield is added unrounded, so it must itself be a multiple of 16.
      ASSERT_EQ(want.size(), size_t(yield) + 96 + ((yield - 40) & ~15u));  // frame 2 asks less
      EXPECT_EQ(g_captures[0]->bytes, want);
    }
  }
}

TEST_F(AudioFeed, EightBitOutputsGetHighBytesMinus128) {
  const Track t{3, 22050, 1, AUDIO_FLAG_VARIANT_A, true};
  TestMovie tm = make_movie({t}, 5, 2, 77);
  MovieHandle* m = open_with(tm, {3});
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(g_captures[0]->bits, 8u);
  play_all(m);
  close_movie(m);
  const std::vector<uint8_t> ref = reference_pcm(t, tm.parts);
  std::vector<uint8_t> want;
  // Odd indexes are the high bytes of little-endian 16-bit samples. Subtracting 128 modulo 256
  // turns signed into unsigned: 0x00 becomes 0x80 and 0xFF becomes 0x7F.
  for (size_t i = 1; i < ref.size(); i += 2) want.push_back(uint8_t(ref[i] - 128));
  EXPECT_EQ(g_captures[0]->bytes, want);
}

TEST_F(AudioFeed, TracksAreChosenByIdentifierInTheOrderAsked) {
  const Track a{5, 22050, 1, AUDIO_FLAG_VARIANT_A, false};
  const Track b{7, 22050, 1, AUDIO_FLAG_VARIANT_A, false};
  const Track c{7, 22050, 1, AUDIO_FLAG_VARIANT_A, false};
  const Track silent{9, 22050, 1, 0, false};  // no audio flag: never played
  TestMovie tm = make_movie({a, b, c, silent}, 2, 1, 5);
  // Identifier 99 does not exist and 9 has no audio flag, so both are skipped without leaving a
  // gap; played_tracks holds table indexes, not identifiers.
  MovieHandle* m = open_with(tm, {7, 99, 9, 7, 5});
  ASSERT_NE(m, nullptr);
  Movie* mv = movie_of(m);
  ASSERT_EQ(mv->played_track_count, 3u);
  EXPECT_EQ(mv->played_tracks[0], 1u);  // the first track with id 7, twice
  EXPECT_EQ(mv->played_tracks[1], 1u);
  EXPECT_EQ(mv->played_tracks[2], 0u);
  close_movie(m);
  // Without a list, track id 0 is asked for: none here.
  m = open_movie(tm.image.data(), OPEN_FROM_MEMORY | OPEN_NO_FRAME_BUFFERS);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(movie_of(m)->played_track_count, 0u);
  close_movie(m);
}

TEST_F(AudioFeed, FrameRateOverrideScalesThePlayRate) {
  const Track t{1, 22050, 2, AUDIO_FLAG_VARIANT_A, false};
  TestMovie tm = make_movie({t}, 2, 1, 9);
  // The movie is made at 10 frames per second, so 20 doubles the speed and the output must open at
  // 22050 * 20 / 10 = 44100.
  set_frame_rate(20, 1);
  MovieHandle* m = open_with(tm, {1}, OPEN_FRAME_RATE);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(g_captures[0]->rate, 44100u);
  close_movie(m);
}

TEST_F(AudioFeed, StoppedOutputsRestartAfterExactlyTheLeadIn) {
  const Track t{1, 22050, 2, AUDIO_FLAG_VARIANT_A, false};
  // Longer than the 0.75 s lead, so the ring is not handed over as a tail.
  TestMovie tm = make_movie({t}, 12, 1, 11, 131072);
  // Far more than the ring can hold, so the output is not fed and the ring's content can be
  // examined.
  g_min_feed = 1u << 30;  // keep the decoded audio in the ring
  MovieHandle* m = open_with(tm, {1});
  ASSERT_NE(m, nullptr);
  play_all(m, 4);  // before the tail, where everything is handed over
  Movie* mv = movie_of(m);
  SoundOutput* out = &mv->sound_tracks[0];
  ASSERT_GT(ring_held(out), 0u);
  // Makes the later check meaningful: the ring must not already hold the lead-in amount by chance.
  ASSERT_NE(ring_held(out), out->preload_bytes);
  // (750 ms - latency 0) of 22050 Hz stereo 16-bit, in whole samples.
  EXPECT_EQ(out->preload_bytes, (22050u * 4 * 750 / 1000) & ~3u);
  EXPECT_EQ(set_tracks_playing(mv, 0), 0u);
  EXPECT_EQ(mv->sound_playing, 0u);
  // Stopping replaces the decoded audio with exactly the lead-in, which the loop below finds to be
  // all zeros.
  ASSERT_EQ(ring_held(out), out->preload_bytes);
  // The ring is circular, so the walk goes back to ring_start on reaching ring_end and stops at
  // the write position.
  for (const uint8_t* p = out->read; p != out->write;
       p = (p + 1 == out->ring_end) ? out->ring_start : p + 1)
    ASSERT_EQ(*p, 0);
  // Any nonzero value would do; it makes the reset to 0 visible.
  mv->pacing_start = 1234;
  EXPECT_EQ(set_tracks_playing(mv, 1), 1u);
  EXPECT_EQ(mv->sound_playing, 1u);
  EXPECT_EQ(mv->pacing_start, 0u);  // the clock restarts with the sound
  close_movie(m);
}

TEST_F(AudioFeed, DefaultSpeakerLayouts) {
  struct Case {
    uint32_t channels, count;
    // A mono matrix fills eight entries and leaves the rest 0; a stereo one fills all 16. For
    // stereo with count 4, indexes 4 to 7 give speakers 2 and 3 half of each channel.
    float want[16];
  };
  // matrix[speaker * S + channel]; S = channels.
  const Case cases[] = {
      {1, 0, {1, 1, 0, 0, 1, 1, 1, 1}},
      {1, 2, {1, 1, 0, 0, 1, 1, 1, 1}},
      {1, 5, {1, 1, 1, 1, 1, 1, 1, 1}},
      {2, 2, {1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1}},
      {2, 4, {1, 0, 0, 1, .5f, .5f, .5f, .5f, 1, 0, 0, 1, 1, 0, 0, 1}},
      {2, 1, {1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, count " << c.count);
    reset_captures();
    const Track t{4, 22050, c.channels, AUDIO_FLAG_VARIANT_A, false};
    TestMovie tm = make_movie({t}, 1, 1, 3);
    MovieHandle* m = open_with(tm, {4});
    ASSERT_NE(m, nullptr);
    set_speaker_volumes(m, 4, nullptr, c.count);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(g_captures[0]->matrix[i], c.want[i]) << i;
    EXPECT_EQ(g_captures[0]->speakers, 8u);
    // An explicit list: entry i goes to speakers[i], channel i AND (S - 1).
    const uint32_t speakers[2] = {3, 5};
    set_speaker_volumes(m, 4, speakers, 2);
    for (int i = 0; i < 16; ++i) {
      // For mono the entries are 3 and 5, as 1 & 0 picks channel 0 for both. For stereo they are 3
      // * 2 + 0 = 6 and 5 * 2 + 1 = 11.
      const bool on = i == int(3 * c.channels) || i == int(5 * c.channels + (1 & (c.channels - 1)));
      EXPECT_FLOAT_EQ(g_captures[0]->matrix[i], on ? 1.f : 0.f) << i;
    }
    set_speaker_volumes(m, 99, nullptr, 2);  // no such track: nothing happens
    close_movie(m);
  }
}

TEST_F(AudioFeed, TheDevicesChannelsBoundTheSpeakersRouted) {
  struct Case {
    uint32_t device_channels, count, speakers;
  };
  // With no device count, at least 8 speakers are routed and a larger request raises that to 10. A
  // known count decides alone: 6 stays 6 for requests of 2 and 10.
  const Case cases[] = {{0, 2, 8}, {0, 10, 10}, {6, 2, 6}, {6, 10, 6}, {8, 2, 8}};
  const Track t{4, 22050, 2, AUDIO_FLAG_VARIANT_A, false};
  TestMovie tm = make_movie({t}, 1, 1, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.device_channels << " device channels, count " << c.count);
    reset_captures();
    g_device_channels = c.device_channels;
    MovieHandle* m = open_with(tm, {4});
    ASSERT_NE(m, nullptr);
    set_speaker_volumes(m, 4, nullptr, c.count);
    EXPECT_EQ(g_captures[0]->speakers, c.speakers);
    close_movie(m);
  }
}

TEST_F(AudioFeed, OnlyTheSecondHalfOfASplitFrameDecodesAudio) {
  const Track t{1, 22050, 2, AUDIO_FLAG_VARIANT_A, false};
  TestMovie tm = make_movie({t}, 2, 2, 13);
  g_min_feed = 1u << 30;  // keep the decoded audio in the ring
  MovieHandle* m = open_with(tm, {1});
  ASSERT_NE(m, nullptr);
  Movie* mv = movie_of(m);
  SoundOutput* out = &mv->sound_tracks[0];
  // The ring may already hold something before the first frame, so the checks compare against this
  // starting amount.
  const uint32_t before = ring_held(out);
  ASSERT_NE(begin_frame(mv, timer_read()), nullptr);
  // The halves are decoded directly on this thread instead of being posted, so the ring can be
  // read between them.
  decode_frame_parts(mv, DECODE_MODE_LUMA);
  EXPECT_EQ(ring_held(out), before);
  decode_frame_parts(mv, DECODE_MODE_OTHER);
  // Only frame 0 has been decoded, so a fresh reference decoder given that one part yields the
  // same length.
  EXPECT_EQ(ring_held(out), before + reference_pcm(t, {tm.parts[0]}).size());
  end_frame(mv, timer_read());
  close_movie(m);
}

TEST_F(AudioFeed, ManyMoviesPlayAndCloseInAnyOrderWhileTheSoundThreadMixes) {
  g_feed_mode = 0;
  const Track t{1, 22050, 2, AUDIO_FLAG_VARIANT_A, false};
  TestMovie tm = make_movie({t}, 8, 1, 21);
  std::mt19937 rng(99);
  std::vector<MovieHandle*> open;
  for (int step = 0; step < 60; ++step) {
    // Keeps between zero and five movies: it opens when none is left, closes when five are open,
    // and otherwise decides by chance.
    if (open.size() < 5 && (open.empty() || rng() % 2)) {
      MovieHandle* m = open_with(tm, {1});
      ASSERT_NE(m, nullptr);
      open.push_back(m);
    } else {
      const size_t i = rng() % open.size();
      close_movie(open[i]);
      // The closed handle must leave the list before the loop below plays every movie in it.
      open.erase(open.begin() + long(i));
    }
    for (MovieHandle* m : open) {
      // Posting may be refused, for instance once a movie has run out of its 8 frames, so the wait
      // follows only a decode that was posted.
      if (start_async_decode(m, 0)) wait_async_decode(m);
      next_frame(m);
    }
  }
  for (MovieHandle* m : open) close_movie(m);
  // Every close must have taken its track away from the sound thread. The captures themselves stay
  // until TearDown.
  EXPECT_EQ(g_sound.open_track_count, 0u);
}

}  // namespace
}  // namespace vexo
