/*
 * Drives the voice back-end on the fake device, checking both the samples played and what the
 * source voice reports about its queue, volumes and speaker matrix. SetUp installs the device and
 * then gets the open function, and a test opens out_ with it. RampFeeder fills the buffers, which
 * are held until the pre-roll threshold and then queued on the voice. The engine behind the open
 * function is shared by the tests and outlives each of them, while every track's voice must be
 * gone by TearDown.
 */
#include "sdk/decode/sound/xaudio2_output.h"

#include "tests/sound/sound_test_support.h"

namespace vexo::test {
namespace {

class Xaudio2Test : public FakeDeviceTest {
 protected:
  void SetUp() override {
    // The device has to be installed first, because making an engine fails when no device can be
    // opened.
    FakeDeviceTest::SetUp();
    fn_ = open_xaudio2_output(0);
    ASSERT_NE(fn_, nullptr);
  }
  void TearDown() override {
    if (open_) out_.close_output(&out_);
    // Only voices are counted: the engine stays alive from one test to the next.
    EXPECT_EQ(audio_objects_alive(AUDIO_OBJECT_SOURCE_VOICE), 0u);
    FakeDeviceTest::TearDown();
  }
  void open(uint32_t rate, uint32_t bits, uint32_t channels, MovieHandle* movie = nullptr) {
    ASSERT_EQ(fn_(&out_, rate, bits, channels, 0, movie), 1u);
    open_ = true;
  }
  void close() {
    out_.close_output(&out_);
    open_ = false;
  }
  Xaudio2State* s() { return xaudio2_state(&out_); }
  // Needs a live voice, as does queued(): set_playing with 0 clears s()->voice until the track is
  // started again.
  SourceVoiceInfo info() {
    SourceVoiceInfo i{};
    source_voice_info(s()->voice, &i);
    return i;
  }
  uint32_t queued() {
    VoiceState st{};
    source_voice_get_state(s()->voice, &st);
    return st.buffers_queued;
  }
  // Commits one buffer of ramp data.
  void commit_one(RampFeeder* feeder) {
    // Ends the ramp exactly one buffer ahead, since feed() would otherwise go on until the
    // back-end refuses. The division turns bytes into 16-bit samples. A buffer must be free, or
    // feed() returns 0 and the check fails.
    feeder->total_samples = feeder->next_sample + s()->buffers.buffer_size / 2;
    ASSERT_EQ(feeder->feed(&out_), s()->buffers.buffer_size);
  }
  TrackOpenFunction fn_ = nullptr;
  SoundOutput out_{};
  bool open_ = false;
};

TEST_F(Xaudio2Test, SizesThresholdsAndSilence) {
  const struct {
    uint32_t rate, bits, channels, buffer_size, preroll_threshold, min_feed;
    uint8_t silence;
  } cases[] = {{44100, 16, 2, 11040, 88224, 11040, 0}, {22050, 8, 1, 1408, 11040, 2816, 0x80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << "/" << c.bits << "/" << c.channels);
    MovieHandle movie = make_movie(1000, 25, 1);
    open(c.rate, c.bits, c.channels, &movie);
    EXPECT_EQ(s()->buffers.buffer_size, c.buffer_size);
    EXPECT_EQ(s()->buffers.preroll_threshold, c.preroll_threshold);
    EXPECT_EQ(out_.min_feed, c.min_feed);
    EXPECT_EQ(out_.clock_speed, 0u);  // no measurement: the engine reads CLOCK_SPEED_ONE
    // The count comes from the stereo fake device, not from the track, so the mono case expects 2
    // as well.
    EXPECT_EQ(s()->output_channels, 2u);
    EXPECT_EQ(out_.device_channels, 2u);
    EXPECT_NE(out_.apply_speaker_matrix, nullptr);
    for (uint32_t i = 0; i < XAUDIO2_BUFFER_COUNT * c.buffer_size; ++i)
      ASSERT_EQ(s()->buffers.memory[i], c.silence) << i;
    close();
  }
  MovieHandle short_movie = make_movie(5, 25, 1);  // 0.2 s
  open(44100, 16, 2, &short_movie);
  // 0.2 s of 176400 bytes a second; the movie's length is taken as it is, not rounded up to 32.
  EXPECT_EQ(s()->buffers.preroll_threshold, 35280u);
}

TEST_F(Xaudio2Test, PrerollThenSixteenQueuedThenUnderrun) {
  open(44100, 16, 2);
  RampFeeder feeder;
  // Seven buffers make 77280 bytes, below the threshold of 88224; the eighth makes 88320.
  for (int i = 0; i < 7; ++i) commit_one(&feeder);  // 7 x 62.5 ms: held
  EXPECT_EQ(s()->buffers.started, 0u);
  EXPECT_EQ(queued(), 0u);
  EXPECT_EQ(info().running, 0u);
  commit_one(&feeder);  // the eighth reaches 88224 bytes
  EXPECT_EQ(s()->buffers.started, 1u);
  EXPECT_EQ(queued(), 8u);
  EXPECT_EQ(info().running, 1u);
  for (int i = 0; i < 8; ++i) commit_one(&feeder);
  EXPECT_EQ(queued(), 16u);
  EXPECT_EQ(out_.wants_data(&out_), 0u);

  // Sixteen buffers last about 1001 ms, so the voice has run dry by the end.
  fake_audio_advance(1100);  // plays all sixteen
  expect_ramp_output(feeder.next_sample);
  EXPECT_EQ(out_.wants_data(&out_), 0u);  // reports the underrun and refuses
  EXPECT_EQ(out_.underrun, 1u);
  EXPECT_EQ(s()->buffers.started, 0u);
  // The call that found the underrun returned 0; the next one accepts data, and filling begins
  // again at buffer 0.
  ASSERT_EQ(out_.wants_data(&out_), 1u);
  void* buffer = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(out_.get_buffer(&out_, &buffer, &size), 1u);
  EXPECT_EQ(buffer, s()->buffers.memory);  // buffer 0
  EXPECT_EQ(size, 11040u);
}

TEST_F(Xaudio2Test, StreamsWithoutGapOrRepeat) {
  open(44100, 16, 2);
  RampFeeder feeder;
  feeder.total_samples = 44100 * 2;
  for (int t = 0; t < 150; ++t) {
    feeder.feed(&out_);
    fake_audio_advance(10);
  }
  EXPECT_EQ(feeder.next_sample, feeder.total_samples);
  expect_ramp_output(feeder.total_samples);
}

TEST_F(Xaudio2Test, VolumeAndPanMapping) {
  open(44100, 16, 2);
  // Volume is stored unhalved and divided by 32768, so values above 32768 amplify; the cap of
  // 65534 is a gain of just under 2.
  out_.set_output_volume(&out_, 32767);
  EXPECT_EQ(s()->volume, 32767);
  EXPECT_FLOAT_EQ(info().volumes[0], 32767.0f / 32768);
  // Centre pan (32767) takes 1/32768 off the right channel.
  EXPECT_FLOAT_EQ(info().volumes[1], (32767.0f / 32768) * (32767.0f / 32768));
  out_.set_output_volume(&out_, 65536);
  EXPECT_EQ(s()->volume, 65534);
  EXPECT_FLOAT_EQ(info().volumes[0], 65534.0f / 32768);
  out_.set_output_volume(&out_, 0xFFFFFFFF);
  EXPECT_EQ(s()->volume, 65534);
  out_.set_output_volume(&out_, 16383);
  out_.set_output_pan(&out_, 65536);
  const float gain = 16383.0f / 32768;
  EXPECT_FLOAT_EQ(info().volumes[0], 0.0f);
  EXPECT_FLOAT_EQ(info().volumes[1], gain);
  out_.set_output_pan(&out_, 0);
  EXPECT_FLOAT_EQ(info().volumes[0], gain);
  EXPECT_FLOAT_EQ(info().volumes[1], 0.0f);
  // The left gain is (65536 - 49152) / 32768, one half, while the right would be 1.5 and is held
  // at 1.
  out_.set_output_pan(&out_, 49152);
  EXPECT_FLOAT_EQ(info().volumes[0], 0.5f * gain);
  EXPECT_FLOAT_EQ(info().volumes[1], gain);
  close();
  open(22050, 16, 1);
  out_.set_output_pan(&out_, 0);  // pan means nothing to a mono voice
  // Full volume again although 16383 was set before the close: opening a track resets the volume.
  EXPECT_FLOAT_EQ(info().volumes[0], 32767.0f / 32768);
}

TEST_F(Xaudio2Test, SixSpeakerMatrixRaisesChannelsAndSurvivesRestart) {
  open(44100, 16, 2);
  float levels[16] = {};
  // Two levels for each of six speakers, ordered by speaker and then by source channel. The
  // pattern repeats every five values, so it does not line up with the pairs and a swapped order
  // would show.
  for (uint32_t i = 0; i < 12; ++i) levels[i] = 0.25f * static_cast<float>(i % 5);
  out_.apply_speaker_matrix(&out_, levels, 6);
  EXPECT_EQ(s()->output_channels, 6u);
  EXPECT_EQ(s()->matrix_set, 1u);
  SourceVoiceInfo i = info();
  EXPECT_EQ(i.matrix_destinations, 6u);
  for (uint32_t k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(i.matrix[k], levels[k]) << k;
  for (uint32_t k = 12; k < 16; ++k) EXPECT_EQ(s()->matrix[k], 0.0f);

  out_.set_output_volume(&out_, 16383);
  // Stopping destroys the voice, and its matrix and volume with it. Both are kept in the
  // back-end's state and must be applied to the new voice on restart.
  ASSERT_EQ(out_.set_playing(&out_, 0), 0u);
  EXPECT_EQ(s()->voice, nullptr);
  EXPECT_NE(s()->buffers.memory, nullptr);  // the buffers stay
  EXPECT_EQ(out_.wants_data(&out_), 0u);
  ASSERT_EQ(out_.set_playing(&out_, 1), 1u);
  i = info();
  EXPECT_EQ(i.matrix_destinations, 6u);
  EXPECT_FLOAT_EQ(i.matrix[5], levels[5]);
  EXPECT_FLOAT_EQ(i.volumes[0], 16383.0f / 32768);

  // More than eight speakers are cut to eight; fewer never lower the count.
  float many[16];
  for (float& f : many) f = 1.0f;
  // Twelve speakers would need 24 levels, but the array has 16, enough for eight speakers of two
  // channels. The cut must therefore come before the levels are read.
  out_.apply_speaker_matrix(&out_, many, 12);
  EXPECT_EQ(s()->output_channels, 8u);
  out_.apply_speaker_matrix(&out_, many, 2);
  EXPECT_EQ(s()->output_channels, 8u);
}

TEST_F(Xaudio2Test, PauseRefusesDataUntilResumed) {
  open(44100, 16, 2);
  RampFeeder feeder;
  for (int i = 0; i < 8; ++i) commit_one(&feeder);
  EXPECT_EQ(out_.pause_output(&out_, 1), 1u);
  EXPECT_EQ(info().running, 0u);
  EXPECT_EQ(out_.wants_data(&out_), 0u);
  // Twice the half second that is queued: a voice still running would have emptied its queue.
  fake_audio_advance(1000);
  EXPECT_EQ(queued(), 8u);  // nothing played, nothing lost
  EXPECT_EQ(out_.pause_output(&out_, 0), 0u);
  EXPECT_EQ(info().running, 1u);
  // Eight of the sixteen buffers are free, so data is welcome as soon as the pause ends.
  EXPECT_EQ(out_.wants_data(&out_), 1u);
}

TEST_F(Xaudio2Test, SetPlayingStates) {
  open(44100, 16, 2);
  EXPECT_EQ(out_.set_playing(&out_, 1), 1u);
  EXPECT_EQ(audio_objects_alive(AUDIO_OBJECT_SOURCE_VOICE), 1u);  // no second voice
  // Values other than 0 and 1 only report whether a voice exists, here 1 and after the stop 0.
  EXPECT_EQ(out_.set_playing(&out_, 3), 1u);
  EXPECT_EQ(out_.set_playing(&out_, 0), 0u);
  EXPECT_EQ(out_.set_playing(&out_, 0), 0u);
  EXPECT_EQ(out_.set_playing(&out_, 3), 0u);
  // Just one voice is refused: the track stays stopped and takes no data, and the next attempt
  // succeeds.
  refuse_audio_requests(AUDIO_REQUEST_SOURCE_VOICE, 1);
  EXPECT_EQ(out_.set_playing(&out_, 1), 0u);
  EXPECT_EQ(out_.wants_data(&out_), 0u);
  EXPECT_EQ(out_.set_playing(&out_, 1), 1u);
  EXPECT_EQ(out_.wants_data(&out_), 1u);
}

TEST_F(Xaudio2Test, TrackOpenFailsWithoutVoice) {
  refuse_audio_requests(AUDIO_REQUEST_SOURCE_VOICE, 1);
  // A separate record, so open_ stays false and TearDown does not close a track that failed to
  // open.
  SoundOutput out{};
  EXPECT_EQ(fn_(&out, 44100, 16, 2, 0, nullptr), 0u);
  EXPECT_EQ(xaudio2_state(&out)->buffers.memory, nullptr);
  EXPECT_EQ(xaudio2_state(&out)->voice, nullptr);
}

TEST_F(Xaudio2Test, OpenerAdoptsAHostEngineAndKeepsItsOwn) {
  VoiceEngine* own = xaudio2_engine();
  ASSERT_NE(own, nullptr);
  ASSERT_NE(open_xaudio2_output(0), nullptr);
  EXPECT_EQ(xaudio2_engine(), own);  // not made again

  // The host's engine is fully set up, with its mastering voice, before it is handed over. The
  // back-end uses it without owning it, so the test releases it.
  VoiceEngine* host = nullptr;
  ASSERT_EQ(voice_engine_create(&host), VOICE_OK);
  ASSERT_EQ(voice_engine_initialize(host, 0, VOICE_ANY_PROCESSOR), VOICE_OK);
  ASSERT_EQ(voice_engine_create_mastering_voice(host, 0, 0, 0, 0), VOICE_OK);
  ASSERT_NE(open_xaudio2_output(reinterpret_cast<uintptr_t>(host)), nullptr);
  EXPECT_EQ(xaudio2_engine(), host);
  open(44100, 16, 2);
  close();
  // Switching back comes before the release; otherwise the back-end would keep pointing at a
  // destroyed engine, which later tests would then use.
  ASSERT_NE(open_xaudio2_output(0), nullptr);
  EXPECT_EQ(xaudio2_engine(), own);
  voice_engine_release(host);
}

}  // namespace
}  // namespace vexo::test
