/*
 * Drives the wave-out back-end on a fake device whose playback the tests step forward in
 * milliseconds with fake_audio_advance. Ramp samples go through wants_data, get_buffer and commit
 * into the back-end's buffers, wait there until the pre-roll threshold is reached, then go to the
 * device's queue; expect_ramp_output compares what was played with the ramp. The fixture's tests
 * share its out_, mostly open it through open(), and read the back-end's inner state through s().
 * The last test needs no device and checks which opener and name a choice number gives.
 */
#include "sdk/decode/sound/waveout_output.h"

#include "tests/sound/sound_test_support.h"

namespace vexo::test {
namespace {

class WaveOutTest : public FakeDeviceTest {
 protected:
  void TearDown() override {
    if (open_) out_.close_output(&out_);
    // Counted after the close, so a wave-out device that close_output fails to release shows up in
    // the test that leaked it.
    EXPECT_EQ(audio_objects_alive(AUDIO_OBJECT_WAVE_OUT), 0u);
    FakeDeviceTest::TearDown();
  }
  void open(uint32_t rate, uint32_t bits, uint32_t channels, MovieHandle* movie = nullptr) {
    // A failed ASSERT leaves only this helper, not the calling test; open_ then stays false and
    // TearDown does not close a track that never opened.
    TrackOpenFunction fn = open_waveout_output(0);
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn(&out_, rate, bits, channels, 0, movie), 1u);
    open_ = true;
  }
  WaveOutState* s() { return waveout_state(&out_); }
  // A header without WAVE_HDR_DONE is still with the device. Free buffers and buffers held for the
  // pre-roll both carry the flag, so filled but unstarted buffers count as 0.
  uint32_t queued_headers() {
    uint32_t n = 0;
    for (WaveHeader* h : s()->headers) n += (h->flags.load() & WAVE_HDR_DONE) == 0;
    return n;
  }
  SoundOutput out_{};
  // True only while out_ holds an open track. A test that closes the track itself must clear this,
  // or TearDown closes it a second time.
  bool open_ = false;
};

struct WaveOutSizes {
  uint32_t rate, bits, channels;
  uint32_t frames, dividend, divider;  // the movie, 0 frames for none
  // All three are in bytes.
  uint32_t buffer_size, preroll_threshold, min_feed;
  uint8_t silence;
};

TEST_F(WaveOutTest, SizesThresholdsAndSilence) {
  // At 44100/16/2 a second is 176400 bytes: 50 ms is 8820, rounded up to a multiple of 32 gives
  // 8832, and 200 ms is 35280, which gives 35296. At 22050/8/1 the 1102 bytes of 50 ms become
  // 1120, and min_feed is two buffers. A movie shorter than the threshold lowers it to its own
  // length, without rounding up: one frame at 10000/1001 lasts 0.1001 s, or 17657.64 bytes, cut to
  // 17657. Silence in unsigned 8-bit sound is 0x80, not 0.
  const WaveOutSizes cases[] = {
      {44100, 16, 2, 0, 0, 0, 8832, 35296, 8832, 0},
      {22050, 8, 1, 0, 0, 0, 1120, 4416, 2240, 0x80},
      {44100, 16, 2, 15, 30, 1, 8832, 35296, 8832, 0},       // 0.5 s: 88200 bytes, not lowered
      {44100, 16, 2, 3, 30, 1, 8832, 17640, 8832, 0},        // 0.1 s: lowered to the movie
      {44100, 16, 2, 1, 10000, 1001, 8832, 17657, 8832, 0},  // fractional rate
  };
  for (const WaveOutSizes& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.rate << "/" << c.bits << "/" << c.channels << " frames " << c.frames);
    MovieHandle movie = make_movie(c.frames, c.dividend, c.divider);
    open(c.rate, c.bits, c.channels, c.frames ? &movie : nullptr);
    EXPECT_EQ(s()->buffers.buffer_size, c.buffer_size);
    EXPECT_EQ(s()->buffers.preroll_threshold, c.preroll_threshold);
    EXPECT_EQ(out_.min_feed, c.min_feed);
    EXPECT_EQ(out_.latency_ms, 0);
    EXPECT_EQ(out_.block_mask, 0u);
    EXPECT_EQ(out_.apply_speaker_matrix, nullptr);
    for (uint32_t i = 0; i < WAVEOUT_BUFFER_COUNT * c.buffer_size; ++i)
      ASSERT_EQ(s()->buffers.memory[i], c.silence) << i;
    EXPECT_EQ(queued_headers(), 0u);
    out_.close_output(&out_);
    open_ = false;
  }
}

// Three buffers make 26496 bytes, under the threshold of 35296; the fourth makes 35328 and sends
// all the held ones to the device together.
TEST_F(WaveOutTest, PrerollHoldsBuffersThenPlaysThemInOrder) {
  open(44100, 16, 2);
  RampFeeder feeder;
  feeder.total_samples = 8832 / 2 * 3;  // three buffers: below the 200 ms threshold
  feeder.feed(&out_);
  EXPECT_EQ(s()->buffers.started, 0u);
  EXPECT_EQ(queued_headers(), 0u);
  fake_audio_advance(100);
  uint32_t played = 0;
  fake_audio_output(&played);
  // The device keeps running during the pre-roll: 100 ms is 4410 frames of two samples, all
  // silent.
  EXPECT_EQ(played, 4410u * 2);
  expect_ramp_output(0);  // nothing heard yet

  feeder.total_samples += 8832 / 2 * 5;
  feeder.feed(&out_);  // the fourth buffer starts playback; the rest follow
  EXPECT_EQ(s()->buffers.started, 1u);
  EXPECT_EQ(queued_headers(), 8u);
  EXPECT_EQ(out_.wants_data(&out_), 0u);  // all eight in flight
  // Eight buffers last about 400 ms, so 600 ms plays out every one of them.
  fake_audio_advance(600);
  expect_ramp_output(feeder.next_sample);
}

TEST_F(WaveOutTest, UnderrunRecollectsPreroll) {
  open(44100, 16, 2);
  RampFeeder feeder;
  feeder.total_samples = 8832 / 2 * 4;
  feeder.feed(&out_);
  ASSERT_EQ(s()->buffers.started, 1u);
  fake_audio_advance(300);  // 200 ms queued: the device runs dry
  // Running dry changes nothing by itself; the back-end notices it at the next wants_data, which
  // clears started and returns to buffer 0.
  EXPECT_EQ(out_.underrun, 0u);
  ASSERT_EQ(out_.wants_data(&out_), 1u);  // reports the underrun and goes on
  EXPECT_EQ(out_.underrun, 1u);
  EXPECT_EQ(s()->buffers.started, 0u);
  EXPECT_EQ(s()->buffers.chosen_index, 0);

  // The next three buffers are held again; the fourth restarts playback.
  feeder.total_samples += 8832 / 2 * 4;
  // The calls are made by hand here so that the queue can be checked after each buffer. The
  // pre-roll counts from zero again, so three buffers stay below the threshold.
  for (int i = 0; i < 3; ++i) {
    void* b;
    uint32_t size;
    ASSERT_EQ(out_.get_buffer(&out_, &b, &size), 1u);
    std::memset(b, 0x11, size);
    out_.commit(&out_, size);
    EXPECT_EQ(queued_headers(), 0u);
    ASSERT_EQ(out_.wants_data(&out_), 1u);
  }
  void* b;
  uint32_t size;
  ASSERT_EQ(out_.get_buffer(&out_, &b, &size), 1u);
  out_.commit(&out_, size);
  EXPECT_EQ(queued_headers(), 4u);
  EXPECT_EQ(s()->buffers.started, 1u);
}

// The feeder commits 8832 and then 8808 bytes, which meets the threshold of 17640 exactly and
// starts playback. The last 24 bytes of the second buffer must be silence: stale 0x55 bytes would
// be heard as 12 extra non-zero samples.
TEST_F(WaveOutTest, ShortHeldBufferIsPaddedWithSilence) {
  MovieHandle movie = make_movie(3, 30, 1);  // 0.1 s: threshold 17640 bytes
  open(44100, 16, 2, &movie);
  RampFeeder feeder;
  feeder.total_samples = 17640 / 2;  // two buffers, the second 7 976 bytes short
  // Leftovers from earlier playback in the second buffer must not be heard.
  std::memset(s()->buffers.memory + s()->buffers.buffer_size, 0x55, s()->buffers.buffer_size);
  feeder.feed(&out_);
  ASSERT_EQ(s()->buffers.started, 1u);
  fake_audio_advance(200);
  expect_ramp_output(17640 / 2);
}

TEST_F(WaveOutTest, StreamsWithoutGapOrRepeat) {
  open(44100, 16, 2);
  RampFeeder feeder;
  feeder.total_samples = 44100 * 2;  // one second
  // 1.5 s of device time for 1 s of sound leaves room for the pre-roll and for the last, partly
  // filled buffer to play out.
  for (int t = 0; t < 150; ++t) {
    feeder.feed(&out_);
    fake_audio_advance(10);
  }
  EXPECT_EQ(feeder.next_sample, feeder.total_samples);
  expect_ramp_output(feeder.total_samples);
}

TEST_F(WaveOutTest, PauseRefusesDataUntilResumed) {
  open(44100, 16, 2);
  RampFeeder feeder;
  feeder.total_samples = 8832 / 2 * 6;
  feeder.feed(&out_);
  // A made-up measurement, so that the check after resuming proves the clock speed is reset to
  // CLOCK_SPEED_ONE.
  out_.clock_speed = 70000;
  EXPECT_EQ(out_.pause_output(&out_, 1), 1u);
  EXPECT_EQ(wave_out_is_paused(s()->device), 1u);
  // Two of the eight buffers are free, so this refusal comes from the pause and not from a full
  // queue.
  EXPECT_EQ(out_.wants_data(&out_), 0u);
  fake_audio_advance(500);  // paused: nothing plays, nothing runs dry
  EXPECT_EQ(queued_headers(), 6u);
  EXPECT_EQ(out_.pause_output(&out_, 0), 0u);
  EXPECT_EQ(out_.clock_speed, CLOCK_SPEED_ONE);
  EXPECT_EQ(wave_out_is_paused(s()->device), 0u);
  fake_audio_advance(400);
  expect_ramp_output(feeder.next_sample);
}

// set_playing returns whether the device is active after the call. 0 releases it together with the
// buffers, 1 opens it if needed, and 2 changes nothing.
TEST_F(WaveOutTest, SetPlayingReleasesAndReopensTheDevice) {
  open(44100, 16, 2);
  EXPECT_EQ(out_.set_playing(&out_, 1), 1u);  // already active: nothing happens
  EXPECT_EQ(audio_objects_alive(AUDIO_OBJECT_WAVE_OUT), 1u);
  EXPECT_EQ(out_.set_playing(&out_, 2), 1u);  // reports only
  EXPECT_EQ(out_.set_playing(&out_, 0), 0u);
  EXPECT_EQ(audio_objects_alive(AUDIO_OBJECT_WAVE_OUT), 0u);
  EXPECT_EQ(s()->buffers.memory, nullptr);
  EXPECT_EQ(out_.wants_data(&out_), 0u);
  EXPECT_EQ(out_.set_playing(&out_, 0), 0u);
  EXPECT_EQ(out_.set_playing(&out_, 2), 0u);
  // Refuses just one request, so the first attempt fails and the second shows that a failed
  // reopening can be retried.
  refuse_audio_requests(AUDIO_REQUEST_WAVE_OPEN, 1);
  EXPECT_EQ(out_.set_playing(&out_, 1), 0u);  // the device does not open
  EXPECT_EQ(out_.set_playing(&out_, 1), 1u);
  EXPECT_EQ(audio_objects_alive(AUDIO_OBJECT_WAVE_OUT), 1u);
  EXPECT_EQ(out_.clock_speed, CLOCK_SPEED_ONE);
  EXPECT_EQ(out_.wants_data(&out_), 1u);
}

TEST_F(WaveOutTest, TrackOpenFailsWithoutDevice) {
  refuse_audio_requests(AUDIO_REQUEST_WAVE_OPEN, 1);
  SoundOutput out{};
  EXPECT_EQ(open_waveout_output(0)(&out, 44100, 16, 2, 0, nullptr), 0u);
  // Nothing closes this record afterwards, so a failed open has to leave neither buffers nor a
  // device behind.
  EXPECT_EQ(waveout_state(&out)->buffers.memory, nullptr);
  EXPECT_EQ(audio_objects_alive(AUDIO_OBJECT_WAVE_OUT), 0u);
}

TEST_F(WaveOutTest, VolumeAndPanMapping) {
  open(44100, 16, 2);
  struct Case {
    uint32_t volume, pan;
    uint32_t stored_volume, stored_pan, left, right;
  };
  // Volume is capped at 65535 and halved; pan is capped at 65536. Pan lowers only the side it
  // moves away from: at 49152 the left keeps (65536 - 49152) / 32768, one half, so 32767 becomes
  // 16383. At the centre, 32767, both sides stay at full volume.
  const Case cases[] = {
      {65535, 32767, 32767, 32767, 32767, 32767},
      {70000, 32767, 32767, 32767, 32767, 32767},
      {0, 32767, 0, 32767, 0, 0},
      {32767, 32767, 16383, 32767, 16383, 16383},
      {65535, 0, 32767, 0, 32767, 0},
      {65535, 70000, 32767, 65536, 0, 32767},
      {65535, 49152, 32767, 49152, 16383, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << " " << c.pan);
    out_.set_output_volume(&out_, c.volume);
    out_.set_output_pan(&out_, c.pan);
    EXPECT_EQ(s()->volume, c.stored_volume);
    EXPECT_EQ(s()->pan, c.stored_pan);
    // The device packs both channels in one word, left in the low 16 bits and right in the high
    // 16.
    EXPECT_EQ(wave_out_volume(s()->device), c.left | (c.right << 16));
  }
}

TEST_F(WaveOutTest, MeasuresAFastDevice) {
  fake_audio_set_pace(44541);  // the device clock runs 1 % fast
  open(44100, 16, 2);
  RampFeeder feeder;
  // 2000 steps of 10 ms are 20 s, in which the fast device uses about 20.2 s of sound. With up to
  // 0.4 s more in the buffers, 21 s is enough for the feeder not to run out, so an underrun would
  // be the back-end's doing.
  feeder.total_samples = 44100 * 2 * 21;
  uint32_t previous = 65536;
  for (int t = 0; t < 2000; ++t) {
    feeder.feed(&out_);
    fake_audio_advance(10);
    // 0 reads as exact.
    uint32_t speed = out_.clock_speed == 0 ? CLOCK_SPEED_ONE : out_.clock_speed;
    ASSERT_LE(speed, previous + 4) << t;  // one way, give or take a whole buffer
    previous = speed;
  }
  // nominal / consumed rate: 44100 / 44541 of 65536, approached in 1/64 steps.
  EXPECT_NEAR(out_.clock_speed, 64887.0, 16.0);
  EXPECT_EQ(out_.underrun, 0u);
}

}  // namespace
}  // namespace vexo::test

namespace vexo::test {
namespace {

// 3 and 0xFFFFFFFF stand for the values outside the known choices, which must fall back to the
// ring rather than fail.
TEST(SoundBackendChoice, OneIsWaveOutTwoIsVoicesAnythingElseTheRing) {
  const struct {
    uint32_t choice;
    SoundOutputOpener opener;
    const char* name;
  } cases[] = {{1, open_waveout_output, "waveout"},
               {2, open_xaudio2_output, "xaudio2"},
               {0, open_dsound_output, "dsound"},
               {3, open_dsound_output, "dsound"},
               {0xFFFFFFFF, open_dsound_output, "dsound"}};
  for (const auto& c : cases) {
    const char* name = nullptr;
    EXPECT_EQ(sound_output_for_choice(c.choice, &name), c.opener) << c.choice;
    EXPECT_STREQ(name, c.name);
  }
  // The name is optional: a null pointer must be accepted and the opener still returned.
  EXPECT_EQ(sound_output_for_choice(1, nullptr), open_waveout_output);
}

}  // namespace
}  // namespace vexo::test
