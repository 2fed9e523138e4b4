// The device models and the mixer on the fake device: format conversion,
// gains, the output matrix, mixing of several sources.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/os/audio_host.h"
#include "tests/support/device_inspection.h"
#include "tests/support/fake_audio.h"
#include "platform/os/sound_buffer.h"
#include "platform/os/voice_engine.h"
#include "platform/os/wave_out.h"

namespace vexo::test {
namespace {

// block_align is the size of one frame in bytes, and the byte rate follows from it: 16-bit stereo
// at 44100 gives 4 and 176400.
WaveFormat pcm(uint32_t rate, uint32_t bits, uint32_t channels) {
  WaveFormat f{};
  f.format_tag = WAVE_FORMAT_PCM;
  f.channels = static_cast<uint16_t>(channels);
  f.samples_per_second = rate;
  f.block_align = static_cast<uint16_t>(channels * bits / 8);
  f.average_bytes_per_second = f.block_align * rate;
  f.bits_per_sample = static_cast<uint16_t>(bits);
  return f;
}

// The samples played since the last clear, interleaved by device channel. Being a copy, the result
// stays valid when the device is advanced or cleared afterwards.
std::vector<int16_t> output() {
  uint32_t n = 0;
  const int16_t* p = fake_audio_output(&n);
  return std::vector<int16_t>(p, p + n);
}

class ModelsTest : public ::testing::Test {
 protected:
  // A refusal to open is cleared so that it does not carry over into the next test. The last check
  // needs each test to close or release the models it made, since they keep the device open.
  void TearDown() override {
    fake_audio_fail_open(0);
    fake_audio_clear_output();
    EXPECT_EQ(fake_audio_is_open(), 0u);
  }
};

TEST_F(ModelsTest, WaveOutConvertsEightBitMonoToTheDeviceFormat) {
  fake_audio_install(44100, 2, 0);
  WaveOutDevice* d = nullptr;
  WaveFormat f = pcm(22050, 8, 1);
  ASSERT_EQ(wave_out_open(&d, WAVE_MAPPER, &f), WAVE_OK);
  // The unsigned byte 0xC0 is 64 above the middle value 128, and 64 x 256 = 16384, the level
  // looked for below.
  std::vector<uint8_t> data(2205, 0xC0);  // 100 ms at +0.5
  WaveHeader h{};
  h.data = data.data();
  h.buffer_length = 2205;
  // A header has to be prepared before it can be written, and this refused write must not queue
  // it: the count of loud frames below allows for one playing only.
  ASSERT_EQ(wave_out_write(d, &h), WAVE_ERR_UNPREPARED);
  ASSERT_EQ(wave_out_prepare_header(d, &h), WAVE_OK);
  ASSERT_EQ(wave_out_write(d, &h), WAVE_OK);
  EXPECT_EQ(h.flags.load() & WAVE_HDR_DONE, 0u);
  fake_audio_advance(200);
  EXPECT_NE(h.flags.load() & WAVE_HDR_DONE, 0u);
  std::vector<int16_t> out = output();
  uint32_t loud = 0;
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    EXPECT_EQ(out[i], out[i + 1]);  // mono on both channels
    EXPECT_TRUE(out[i] == 0 || out[i] == 16384 || (i < 8 && out[i] > 0)) << i << " " << out[i];
    loud += out[i] == 16384;
  }
  EXPECT_NEAR(loud, 4410.0, 2.0);  // twice the frames at twice the rate
  EXPECT_EQ(wave_out_close(d), WAVE_OK);
}

TEST_F(ModelsTest, WaveOutVolumePauseAndReset) {
  fake_audio_install(8000, 2, 0);
  WaveOutDevice* d = nullptr;
  WaveFormat f = pcm(8000, 16, 2);
  ASSERT_EQ(wave_out_open(&d, WAVE_MAPPER, &f), WAVE_OK);
  // This is 800 stereo frames, 100 ms at 8000. Nothing is taken while paused, so 50 ms after the
  // restart half the buffer is still to play, and close and unprepare are refused.
  std::vector<int16_t> data(1600, 20000);
  WaveHeader h{};
  h.data = reinterpret_cast<uint8_t*>(data.data());
  h.buffer_length = 3200;
  wave_out_prepare_header(d, &h);
  wave_out_set_volume(d, 0xFFFF0000u);  // left silent, right at unity
  wave_out_pause(d);
  wave_out_write(d, &h);
  fake_audio_advance(50);
  for (int16_t v : output()) EXPECT_EQ(v, 0);  // paused
  wave_out_restart(d);
  fake_audio_advance(50);
  std::vector<int16_t> out = output();
  EXPECT_EQ(out[out.size() - 2], 0);
  EXPECT_EQ(out.back(), 20000);
  EXPECT_EQ(wave_out_close(d), WAVE_ERR_STILL_PLAYING);
  EXPECT_EQ(wave_out_unprepare_header(d, &h), WAVE_ERR_STILL_PLAYING);
  // The reset hands the unfinished header back as done, which lets the close succeed.
  wave_out_reset(d);
  EXPECT_NE(h.flags.load() & WAVE_HDR_DONE, 0u);
  EXPECT_EQ(wave_out_close(d), WAVE_OK);
}

TEST_F(ModelsTest, SoundBufferGainsAndCursors) {
  fake_audio_install(8000, 2, 0);
  SoundDevice* dev = nullptr;
  ASSERT_EQ(sound_device_create(&dev), SOUND_OK);
  WaveFormat f = pcm(8000, 16, 1);
  SoundBufferDesc desc{SOUND_BUFFER_DESC_SIZE, 0, 8000, 0, &f};  // 0.5 s ring
  SoundBuffer* b = nullptr;
  ASSERT_EQ(sound_device_create_buffer(dev, &desc, &b), SOUND_OK);
  void *p1, *p2;
  uint32_t l1, l2;
  // 6000 + 4000 runs past the 8000-byte ring, so the lock comes in two pieces, 2000 bytes up to
  // the end and 2000 from the start, and both are handed back to unlock.
  ASSERT_EQ(sound_buffer_lock(b, 6000, 4000, &p1, &l1, &p2, &l2, 0), SOUND_OK);
  EXPECT_EQ(l1, 2000u);  // split at the end of the ring
  EXPECT_EQ(l2, 2000u);
  ASSERT_EQ(sound_buffer_unlock(b, p1, l1, p2, l2), SOUND_OK);
  ASSERT_EQ(sound_buffer_lock(b, 0, 8000, &p1, &l1, &p2, &l2, 0), SOUND_OK);
  for (uint32_t i = 0; i < 4000; ++i) static_cast<int16_t*>(p1)[i] = 16000;
  sound_buffer_unlock(b, p1, l1, nullptr, 0);

  sound_buffer_set_pan(b, SOUND_PAN_RIGHT);
  sound_buffer_set_volume(b, -600);  // about half
  sound_buffer_play(b, SOUND_PLAY_LOOPING);
  fake_audio_advance(100);
  uint32_t play = 0, write = 0;
  sound_buffer_get_current_position(b, &play, &write);
  // 100 ms at 8000 is 800 frames of 2 bytes. The play cursor stands at the start of the last
  // block, 768 x 2 = 1536, and so trails the write cursor.
  EXPECT_EQ(write, 1600u);       // 800 frames taken
  EXPECT_EQ(play, 1600u - 64u);  // in the last block taken: 800 = 3 x 256 + 32 frames
  std::vector<int16_t> out = output();
  EXPECT_EQ(out[out.size() - 2], 0);  // left: panned away
  // Volume is in hundredths of a decibel: -600 is -6 dB, and 10^(-6 / 20) = 0.501.
  EXPECT_NEAR(out.back(), 16000 * 0.501, 2.0);

  sound_buffer_set_frequency(b, 16000);  // twice as fast
  fake_audio_advance(100);
  sound_buffer_get_current_position(b, &play, &write);
  // At 16000 the same 100 ms takes 1600 frames, or 3200 bytes; the sum of 4800 has not yet
  // wrapped.
  EXPECT_EQ(write, 1600u + 3200u);
  sound_buffer_set_volume(b, SOUND_VOLUME_MIN);
  fake_audio_clear_output();
  fake_audio_advance(100);
  for (int16_t v : output()) ASSERT_EQ(v, 0);

  // Losing the memory also ends playback: the status holds the lost flag alone, and the buffer is
  // started again after the restore.
  sound_buffer_lose_all();
  EXPECT_EQ(sound_buffer_lock(b, 0, 16, &p1, &l1, &p2, &l2, 0), SOUND_ERR_BUFFER_LOST);
  EXPECT_EQ(sound_buffer_play(b, SOUND_PLAY_LOOPING), SOUND_ERR_BUFFER_LOST);
  uint32_t status = 0;
  sound_buffer_get_status(b, &status);
  EXPECT_EQ(status, SOUND_STATUS_BUFFER_LOST);
  EXPECT_EQ(sound_buffer_restore(b), SOUND_OK);
  EXPECT_EQ(sound_buffer_play(b, SOUND_PLAY_LOOPING), SOUND_OK);
  sound_buffer_get_status(b, &status);
  EXPECT_EQ(status, SOUND_STATUS_PLAYING | SOUND_STATUS_LOOPING);

  sound_buffer_release(b);
  EXPECT_EQ(sound_device_release(dev), 0u);
}

TEST_F(ModelsTest, VoiceMatrixReachesTheDevicesSpeakersOnly) {
  fake_audio_install(8000, 6, 0);
  VoiceEngine* e = nullptr;
  ASSERT_EQ(voice_engine_create(&e), VOICE_OK);
  ASSERT_EQ(voice_engine_initialize(e, 0, VOICE_ANY_PROCESSOR), VOICE_OK);
  VoiceDeviceDetails details{};
  ASSERT_EQ(voice_engine_get_device_details(e, 0, &details), VOICE_OK);
  EXPECT_EQ(details.output_channels, 6u);
  SourceVoice* v = nullptr;
  WaveFormat f = pcm(8000, 16, 2);
  // A source voice can be made only once the mastering voice exists.
  EXPECT_EQ(voice_engine_create_source_voice(e, &v, &f, 0, 1.0f), VOICE_ERR_INVALID);  // no master
  ASSERT_EQ(voice_engine_create_mastering_voice(e, 0, 0, 0, 0), VOICE_OK);
  ASSERT_EQ(voice_engine_create_source_voice(e, &v, &f, VOICE_FLAG_NO_PITCH, 1.0f), VOICE_OK);

  // Eight rows of two: the index is speaker x 2 + source channel. The device has six channels, so
  // row 7 must be dropped and not land on another speaker.
  float m[16] = {};
  m[4 * 2 + 0] = 1.0f;  // left on speaker 4
  m[5 * 2 + 1] = 0.5f;  // right on speaker 5 at half
  m[7 * 2 + 1] = 1.0f;  // speaker 7: the device has none
  ASSERT_EQ(source_voice_set_output_matrix(v, 2, 8, m, 0), VOICE_OK);
  std::vector<int16_t> data(800 * 2);
  for (size_t i = 0; i < data.size(); i += 2) {
    data[i] = 10000;
    data[i + 1] = -12000;
  }
  VoiceBuffer b{};
  b.audio_bytes = 3200;
  b.audio_data = reinterpret_cast<const uint8_t*>(data.data());
  // Each submit queues 800 frames, 100 ms. After 150 ms of playing the first is finished and the
  // second half done, so one stays queued and the last frame still carries sound.
  ASSERT_EQ(source_voice_submit(v, &b), VOICE_OK);
  ASSERT_EQ(source_voice_submit(v, &b), VOICE_OK);
  VoiceState st{};
  source_voice_get_state(v, &st);
  EXPECT_EQ(st.buffers_queued, 2u);
  fake_audio_advance(50);
  source_voice_get_state(v, &st);
  EXPECT_EQ(st.buffers_queued, 2u);  // not started
  source_voice_start(v, 0, 0);
  fake_audio_advance(150);
  source_voice_get_state(v, &st);
  EXPECT_EQ(st.buffers_queued, 1u);
  std::vector<int16_t> out = output();
  const int16_t* last = &out[out.size() - 6];
  const int16_t expected[6] = {0, 0, 0, 0, 10000, -6000};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(last[c], expected[c]) << c;
  source_voice_destroy(v);
  voice_engine_release(e);
}

TEST_F(ModelsTest, SourcesAreSummedAndClipped) {
  fake_audio_install(8000, 1, 0);
  WaveFormat f = pcm(8000, 16, 1);
  std::vector<int16_t> data(80, 20000);
  WaveOutDevice* d[2];
  WaveHeader h[2]{};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(wave_out_open(&d[i], WAVE_MAPPER, &f), WAVE_OK);
    h[i].data = reinterpret_cast<uint8_t*>(data.data());
    h[i].buffer_length = 160;
    wave_out_prepare_header(d[i], &h[i]);
  }
  wave_out_set_volume(d[1], 0x40004000);  // a quarter: 5000
  wave_out_write(d[1], &h[1]);
  fake_audio_advance(5);
  EXPECT_EQ(output().back(), 5000);
  // d[1] has used 5 of its 10 ms, so its second half plays together with the first half of d[0];
  // advancing further would end the overlap and lose the sum.
  wave_out_set_volume(d[1], WAVE_VOLUME_UNITY);
  wave_out_write(d[0], &h[0]);
  fake_audio_advance(5);
  EXPECT_EQ(output().back(), 32767);  // 40000 clipped
  for (WaveOutDevice* x : d) {
    // d[0] still has 5 ms to play, and a device refuses to close while a buffer is playing.
    wave_out_reset(x);
    wave_out_close(x);
  }
}

TEST_F(ModelsTest, NoDeviceNoModels) {
  fake_audio_install(44100, 2, 0);
  fake_audio_fail_open(1);
  WaveOutDevice* w = nullptr;
  WaveFormat f = pcm(44100, 16, 2);
  EXPECT_EQ(wave_out_open(&w, WAVE_MAPPER, &f), WAVE_ERR_NO_DEVICE);
  EXPECT_EQ(w, nullptr);
  SoundDevice* s = nullptr;
  EXPECT_NE(sound_device_create(&s), SOUND_OK);
  VoiceEngine* e = nullptr;
  ASSERT_EQ(voice_engine_create(&e), VOICE_OK);
  // Creating the engine succeeds without a device; the refusal shows only here. The engine still
  // has to be released after the failure.
  EXPECT_NE(voice_engine_initialize(e, 0, VOICE_ANY_PROCESSOR), VOICE_OK);
  voice_engine_release(e);
}

}  // namespace
}  // namespace vexo::test
