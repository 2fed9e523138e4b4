// The voice back-end's opener before any engine exists. Its own program: the
// engine it makes lives for the rest of the process.
#include "sdk/decode/sound/xaudio2_output.h"

#include "tests/sound/sound_test_support.h"

namespace vexo::test {
namespace {

TEST(Xaudio2Opener, FailsWithoutAnEngineThenMakesOneForGood) {
  fake_audio_install(44100, 2, 0);
  ASSERT_EQ(xaudio2_engine(), nullptr);
  refuse_audio_requests(AUDIO_REQUEST_VOICE_ENGINE, 1);
  EXPECT_EQ(open_xaudio2_output(0), nullptr);
  refuse_audio_requests(AUDIO_REQUEST_VOICE_INITIALIZE, 1);
  EXPECT_EQ(open_xaudio2_output(0), nullptr);
  // The uninitialised engine was released.
  EXPECT_EQ(audio_objects_alive(AUDIO_OBJECT_VOICE_ENGINE), 0u);
  EXPECT_EQ(xaudio2_engine(), nullptr);

  // No device: initialisation fails the same way.
  fake_audio_fail_open(1);
  EXPECT_EQ(open_xaudio2_output(0), nullptr);
  fake_audio_fail_open(0);

  TrackOpenFunction fn = open_xaudio2_output(0);
  ASSERT_NE(fn, nullptr);
  VoiceEngine* engine = xaudio2_engine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(audio_objects_alive(AUDIO_OBJECT_VOICE_ENGINE), 1u);
  EXPECT_EQ(fake_audio_is_open(), 1u);  // it holds the device from now on

  SoundOutput out{};
  ASSERT_EQ(fn(&out, 48000, 16, 1, 0, nullptr), 1u);
  out.close_output(&out);
  EXPECT_EQ(open_xaudio2_output(0), fn);
  EXPECT_EQ(xaudio2_engine(), engine);
  EXPECT_EQ(audio_objects_alive(AUDIO_OBJECT_VOICE_ENGINE), 1u);
}

}  // namespace
}  // namespace vexo::test
