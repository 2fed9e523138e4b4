/*
 * Runs the sound-buffer output back-end on the fake audio device and checks what it writes, what
 * is heard and what it leaves behind. A test usually gets the track-open function from the opener,
 * and that function sets up out_, whose function pointers the test then calls. Feeding the whole
 * pre-roll starts playback; fake_audio_advance then moves the device on between polls of
 * wants_data, where the back-end notices a ring running dry or a stall. Tracks share the structure
 * behind dsound_globals, so it is reset before each test.
 */
#include "sdk/decode/sound/dsound_output.h"

#include "platform/processors.h"
#include "tests/sound/sound_test_support.h"

namespace vexo::test {
namespace {

class DsoundTest : public FakeDeviceTest {
 protected:
  void SetUp() override {
    FakeDeviceTest::SetUp();
    *dsound_globals() = DsoundGlobals{};
  }
  // The track has to be closed before the counts are read, since an open one still holds a sound
  // buffer that references the device. A test that makes its own device must release it before it
  // returns.
  void TearDown() override {
    if (open_) out_.close_output(&out_);
    EXPECT_EQ(dsound_globals()->ds_users, 0u);
    EXPECT_EQ(dsound_globals()->ds_track_count, 0u);
    EXPECT_EQ(audio_objects_alive(AUDIO_OBJECT_SOUND_BUFFER), 0u);
    EXPECT_EQ(audio_objects_alive(AUDIO_OBJECT_SOUND_DEVICE), 0u);
    FakeDeviceTest::TearDown();
  }
  // open_ is set only after both assertions pass, so a refused open leaves nothing for TearDown to
  // close. Without a movie the pre-roll is the whole ring.
  void open(uint32_t rate, uint32_t bits, uint32_t channels, MovieHandle* movie = nullptr) {
    TrackOpenFunction fn = open_dsound_output(0);
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn(&out_, rate, bits, channels, 0, movie), 1u);
    open_ = true;
  }
  void close() {
    out_.close_output(&out_);
    open_ = false;
  }
  DsoundState* s() { return dsound_state(&out_); }
  SoundBufferInfo info() {
    SoundBufferInfo i{};
    sound_buffer_info(s()->sound_buffer, &i);
    return i;
  }
  bool ring_is(uint8_t value) {
    std::vector<uint8_t> ring(s()->ring_length);
    sound_buffer_read(s()->sound_buffer, 0, ring.data(), s()->ring_length);
    for (uint8_t b : ring)
      if (b != value) return false;
    return true;
  }
  // Fills the whole pre-roll and so starts playback.
  void preroll(RampFeeder* feeder) {
    // Two bytes to a sample, so this holds for 16-bit tracks only: a pre-roll of 106496 bytes
    // takes 53248 samples.
    feeder->total_samples += s()->preroll_bytes / 2;
    feeder->feed(&out_);
    ASSERT_EQ(s()->playing, 1u);
  }
  SoundOutput out_{};
  bool open_ = false;
};

struct DsoundSizes {
  uint32_t rate, bits, channels;
  uint32_t played_rate, chunk_size, ring_length, dry_threshold, min_feed;
  uint8_t silence;
};

TEST_F(DsoundTest, SizesThresholdsAndSilence) {
  // Both ring sizes hold about 604 ms: 106496 bytes at 176400 per second and 13312 at 22050. The
  // dry threshold is 70 % of the ring, rounded down: 106496 x 0.7 = 74547. Eight-bit samples are
  // unsigned, so their silence is 0x80.
  const DsoundSizes cases[] = {
      {44100, 16, 2, 44100, 8960, 106496, 74547, 8960, 0},
      {22050, 8, 1, 22050, 1280, 13312, 9318, 2560, 0x80},
      {0, 16, 2, 44100, 8960, 106496, 74547, 8960, 0},  // rate 0 plays at 44100
  };
  for (const DsoundSizes& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << "/" << c.bits << "/" << c.channels);
    open(c.rate, c.bits, c.channels);
    EXPECT_EQ(out_.rate, c.played_rate);
    EXPECT_EQ(s()->chunk_size, c.chunk_size);
    EXPECT_EQ(s()->ring_length, c.ring_length);
    EXPECT_EQ(s()->dry_threshold, c.dry_threshold);
    EXPECT_EQ(out_.min_feed, c.min_feed);
    EXPECT_EQ(s()->stall_limit_ms, 420u);
    EXPECT_EQ(out_.clock_speed, CLOCK_SPEED_ONE);
    EXPECT_EQ(s()->writable, c.ring_length);  // no movie: the whole ring
    EXPECT_TRUE(ring_is(c.silence));
    SoundBufferInfo i = info();
    EXPECT_EQ(i.frequency, c.played_rate);
    EXPECT_EQ(i.pan, 0);
    EXPECT_EQ(i.volume, 0);
    EXPECT_EQ(i.playing, 0u);
    close();
  }
}

TEST_F(DsoundTest, PrerollIsTheShorterOfMovieAndRing) {
  // At 176400 bytes per second 0.4 s of movie is 70560 bytes, less than the ring's 106496. The 100
  // frames further down last 4 s, or 705600 bytes, so there the ring is the limit.
  MovieHandle movie = make_movie(10, 25, 1);  // 0.4 s
  open(44100, 16, 2, &movie);
  EXPECT_EQ(s()->preroll_bytes, 70560u);
  EXPECT_EQ(s()->writable, 70560u);
  close();
  movie = make_movie(100, 25, 1);
  open(44100, 16, 2, &movie);
  EXPECT_EQ(s()->preroll_bytes, 106496u);
}

TEST_F(DsoundTest, RateMeasurementOnlyForUnusualRatesOnSeveralProcessors) {
  const bool several = processor_info().processor_count >= 2;
  const struct {
    uint32_t rate;
    bool enabled;
  } cases[] = {{44100, false}, {48000, false},   {32000, false},  {24000, false},
               {12000, false}, {22050, several}, {11025, several}};
  for (const auto& c : cases) {
    open(c.rate, 16, 2);
    EXPECT_EQ(s()->measure_enabled, c.enabled ? 1u : 0u) << c.rate;
    close();
  }
}

TEST_F(DsoundTest, VolumeAndPanMapping) {
  // Volume follows a logarithm: 16384 of 32767 gives 10000 / 3 x log10(0.5), about -1003, and the
  // result stops at -10000. Pan is linear around 32768 and truncated: 40000 gives 7232 / 32768 x
  // 10000 = 2207.
  const struct {
    int32_t in, volume, pan;
  } cases[] = {{32767, 0, 0},       {16384, -1003, -5000}, {1000, -5051, -9694},
               {32, -10000, -9990}, {0, -10000, -10000},   {65536, 0, 10000},
               {40000, 0, 2207}};
  for (const auto& c : cases) {
    EXPECT_EQ(dsound_volume(c.in), c.volume) << c.in;
    EXPECT_EQ(dsound_pan(c.in), c.pan) << c.in;
  }
  EXPECT_EQ(dsound_volume(-5), -10000);
  open(44100, 16, 2);
  out_.set_output_volume(&out_, 0);
  EXPECT_EQ(info().volume, -10000);
  out_.set_output_volume(&out_, 0x80000000u);  // negative as a signed value
  // The stored volume is clamped from above, at 32767, but a negative one is kept and becomes
  // silence in the mapping.
  EXPECT_EQ(s()->volume, INT32_MIN);
  EXPECT_EQ(info().volume, -10000);
  out_.set_output_volume(&out_, 100000);
  EXPECT_EQ(s()->volume, 32767);
  EXPECT_EQ(info().volume, 0);
  out_.set_output_pan(&out_, 0);
  EXPECT_EQ(info().pan, -10000);
  out_.set_output_pan(&out_, 99999);
  EXPECT_EQ(s()->pan, 65536);
  EXPECT_EQ(info().pan, 10000);
  out_.set_output_pan(&out_, 32767);
  EXPECT_EQ(info().pan, 0);
}

TEST_F(DsoundTest, TrackOpenFailsWhenTheBufferCannotBeCreated) {
  TrackOpenFunction fn = open_dsound_output(0);
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(dsound_globals()->ds_users, 0u);
  // The failed open uses a local SoundOutput, so TearDown has no track to close and its counts
  // show whether the device was given back.
  refuse_audio_requests(AUDIO_REQUEST_SOUND_BUFFER, 1);
  SoundOutput out{};
  EXPECT_EQ(fn(&out, 44100, 16, 2, 0, nullptr), 0u);
  EXPECT_EQ(dsound_globals()->ds_users, 0u);
  EXPECT_EQ(dsound_globals()->ds_track_count, 0u);
}

TEST_F(DsoundTest, OpenerRefusesMissingLibraryAndDevice) {
  refuse_audio_requests(AUDIO_REQUEST_SOUND_LIBRARY, AUDIO_REFUSE_ALWAYS);
  EXPECT_EQ(open_dsound_output(0), nullptr);
  refuse_audio_requests(AUDIO_REQUEST_SOUND_LIBRARY, 0);
  refuse_audio_requests(AUDIO_REQUEST_SOUND_DEVICE, 1);
  EXPECT_EQ(open_dsound_output(0), nullptr);
  EXPECT_EQ(dsound_globals()->ds_users, 0u);
  EXPECT_NE(open_dsound_output(0), nullptr);  // proves a device opens, then lets it go
  EXPECT_EQ(audio_objects_alive(AUDIO_OBJECT_SOUND_DEVICE), 0u);
}

TEST_F(DsoundTest, OpenerAdoptsAHostDeviceOnlyWhileNoTrackIsOpen) {
  SoundDevice* host = nullptr;
  ASSERT_EQ(sound_device_create(&host), SOUND_OK);
  open(44100, 16, 2);  // on a device of our own
  EXPECT_EQ(open_dsound_output(reinterpret_cast<uintptr_t>(host)), nullptr);
  close();
  ASSERT_NE(open_dsound_output(reinterpret_cast<uintptr_t>(host)), nullptr);
  EXPECT_EQ(dsound_globals()->ds_owned, 0u);
  EXPECT_EQ(dsound_globals()->ds_object, host);
  EXPECT_EQ(sound_device_level(host), SOUND_LEVEL_NORMAL);  // its level is the host's business
  // Opened directly, because open() would call the opener again with 0 instead of this host
  // device.
  ASSERT_EQ(dsound_open_track(&out_, 44100, 16, 2, 0, nullptr), 1u);
  open_ = true;
  EXPECT_EQ(sound_device_references(host), 2u);  // the host's and the track buffer's
  close();
  EXPECT_EQ(sound_device_references(host), 1u);  // never released by the back-end
  sound_device_release(host);
}

TEST_F(DsoundTest, StreamsThenPadsWithSilenceInsteadOfReplaying) {
  open(44100, 16, 2);
  RampFeeder feeder;
  EXPECT_EQ(out_.wants_data(&out_), 1u);
  preroll(&feeder);
  EXPECT_EQ(s()->writable, 0u);
  EXPECT_TRUE(info().playing);
  // The pre-roll of 0.6 s and this second make about 1.6 s of sound, while the loop runs the
  // device for 3 s, so the ring has to go dry and be padded.
  feeder.total_samples += 44100 * 2;  // one more second of data, then none
  for (int t = 0; t < 300; ++t) {
    feeder.feed(&out_);
    fake_audio_advance(10);
  }
  EXPECT_EQ(feeder.next_sample, feeder.total_samples);
  EXPECT_EQ(out_.underrun, 1u);  // it ran dry after the data ended
  expect_ramp_output(feeder.total_samples);
}

TEST_F(DsoundTest, DeviceCatchingUpIsAnUnderrun) {
  open(44100, 16, 2);
  RampFeeder feeder;
  preroll(&feeder);
  fake_audio_advance(10);
  ASSERT_EQ(out_.wants_data(&out_), 0u);  // cursors fresh, ring full
  // No new data: the device plays on, looked at well within the stall limit.
  fake_audio_advance(300);
  EXPECT_EQ(out_.wants_data(&out_), 1u);  // 300 ms queued: space granted
  EXPECT_EQ(out_.underrun, 0u);
  // Now 460 ms, or 81144 bytes, of the 106496 have been played; that is past the dry threshold of
  // 74547 and leaves about 24 % queued. No gap between polls reaches 420 ms, so this is not a
  // stall.
  fake_audio_advance(150);
  EXPECT_EQ(out_.wants_data(&out_), 1u);
  EXPECT_EQ(out_.underrun, 1u);  // less than 30 % queued: padded, then granted
  uint32_t P = s()->last_play_cursor;
  // The ring length is added before the subtraction so that a write position that has wrapped
  // below the play cursor does not underflow the unsigned arithmetic.
  uint32_t queued = (s()->write_pos + s()->ring_length - P) % s()->ring_length;
  EXPECT_GT(queued, s()->ring_length - s()->dry_threshold);
}

TEST_F(DsoundTest, StallSilencesTheWholeRing) {
  open(44100, 16, 2);
  RampFeeder feeder;
  preroll(&feeder);
  ASSERT_FALSE(ring_is(0));
  fake_audio_advance(450);  // no poll for longer than 420 ms
  out_.underrun = 0;
  EXPECT_EQ(out_.wants_data(&out_), 1u);
  EXPECT_EQ(out_.underrun, 1u);
  // After 450 ms the ring is past the dry threshold as well, which also sets underrun; only the
  // silence throughout the ring shows that the stall was handled.
  EXPECT_TRUE(ring_is(0));
}

TEST_F(DsoundTest, LostBufferIsRestoredOrRefused) {
  open(44100, 16, 2);
  sound_buffer_lose_all();
  refuse_audio_requests(AUDIO_REQUEST_SOUND_RESTORE, 3);
  void* p = nullptr;
  uint32_t size = 0;
  uint32_t before = audio_host_now();
  ASSERT_TRUE(out_.wants_data(&out_));
  ASSERT_EQ(out_.get_buffer(&out_, &p, &size), 1u);
  EXPECT_EQ(audio_host_now() - before, 40u);  // four waits of 10 ms
  EXPECT_EQ(size, s()->ring_length);
  // This one buffer covers the whole pre-roll, so committing it starts playback.
  out_.commit(&out_, size);
  EXPECT_EQ(s()->playing, 1u);

  sound_buffer_lose_all();
  // Enough refusals to outlast the retries, so get_buffer gives up and leaves no lock pointer
  // behind.
  refuse_audio_requests(AUDIO_REQUEST_SOUND_RESTORE, 1000);
  out_.set_playing(&out_, 0);  // rewinds; its silence fill fails quietly
  out_.set_playing(&out_, 1);
  before = audio_host_now();
  EXPECT_EQ(out_.get_buffer(&out_, &p, &size), 0u);
  EXPECT_EQ(s()->lock_pointer1, nullptr);
  EXPECT_EQ(audio_host_now() - before, DSOUND_LOST_RETRIES * 10);
  refuse_audio_requests(AUDIO_REQUEST_SOUND_RESTORE, 0);
}

TEST_F(DsoundTest, SetPlayingRewindsAndStartsANewPreroll) {
  open(44100, 16, 2);
  EXPECT_EQ(out_.set_playing(&out_, 1), 1u);
  RampFeeder feeder;
  preroll(&feeder);
  fake_audio_advance(100);
  EXPECT_EQ(out_.set_playing(&out_, 0), 0u);
  EXPECT_EQ(out_.output_active, 0u);
  EXPECT_FALSE(info().playing);
  uint32_t play = 1, write = 1;
  sound_buffer_get_current_position(s()->sound_buffer, &play, &write);
  EXPECT_EQ(play, 0u);
  EXPECT_EQ(write, 0u);
  EXPECT_TRUE(ring_is(0));
  EXPECT_EQ(out_.wants_data(&out_), 0u);
  EXPECT_EQ(out_.set_playing(&out_, 0), 0u);
  EXPECT_EQ(out_.set_playing(&out_, 7), 0u);
  // A planted speed shows that the restart puts the clock back to CLOCK_SPEED_ONE.
  out_.clock_speed = 70000;
  EXPECT_EQ(out_.set_playing(&out_, 1), 1u);
  EXPECT_EQ(s()->write_pos, 0u);
  EXPECT_EQ(s()->writable, s()->preroll_bytes);
  EXPECT_EQ(s()->playing, 0u);
  EXPECT_EQ(out_.clock_speed, CLOCK_SPEED_ONE);
  fake_audio_clear_output();
  // The ramp restarts at its first sample to match the cleared output, so a sample left from
  // before the rewind would break the comparison.
  feeder = RampFeeder{};
  preroll(&feeder);
  fake_audio_advance(300);
  uint32_t heard = 0;
  fake_audio_output(&heard);
  EXPECT_GE(heard, 44100u * 2 * 3 / 10);
  expect_ramp_output(heard);  // the new data from its start, nothing older
}

TEST_F(DsoundTest, PauseStopsInPlaceAndRefusesData) {
  open(44100, 16, 2);
  RampFeeder feeder;
  preroll(&feeder);
  fake_audio_advance(100);
  EXPECT_EQ(out_.pause_output(&out_, 1), 1u);
  EXPECT_FALSE(info().playing);
  EXPECT_EQ(out_.wants_data(&out_), 0u);
  // More than twice the 420 ms stall limit passes while paused, and none of it may count as a
  // stall after resuming.
  fake_audio_advance(1000);
  EXPECT_EQ(out_.wants_data(&out_), 0u);
  out_.clock_speed = 60000;
  EXPECT_EQ(out_.pause_output(&out_, 0), 0u);
  EXPECT_TRUE(info().playing);
  EXPECT_EQ(out_.clock_speed, CLOCK_SPEED_ONE);
  EXPECT_EQ(out_.underrun, 0u);  // the long pause is not a stall
  EXPECT_EQ(out_.wants_data(&out_), 0u);
  EXPECT_EQ(out_.underrun, 0u);
}

TEST_F(DsoundTest, MeasuresAFastDeviceAtAnUnusualRate) {
  open(22050, 16, 2);
  if (!s()->measure_enabled) {
    GTEST_SKIP() << "one processor: no rate measurement";
  }
  fake_audio_set_pace(44541);  // the device clock runs 1 % fast
  RampFeeder feeder;
  // There are 13 s of data for a 12 s run: at 1 % fast the device takes about 12.1 s of it, so the
  // data does not end early and cause an underrun.
  feeder.total_samples = 22050 * 2 * 13;
  for (int t = 0; t < 1200; ++t) {
    feeder.feed(&out_);
    fake_audio_advance(10);
    if (t == 400) {
      EXPECT_EQ(out_.clock_speed, CLOCK_SPEED_ONE);  // 4.8 s before measuring
    }
  }
  EXPECT_EQ(out_.underrun, 0u);
  // nominal / consumed rate: 22050 / 22270.5 of 65536.
  EXPECT_NEAR(out_.clock_speed, 64887.0, 16.0);
}

}  // namespace
}  // namespace vexo::test
