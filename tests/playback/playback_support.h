// Shared by the playback tests: tone movies made with our own encoder, the
// engine's own decoded PCM of a movie, and the player's frame cycle.
#pragma once

#include <cstdint>
#include <vector>

#include <vexo/vexo.h>

namespace vexo::test {

struct ToneMovie {
  uint32_t frames = 40;
  uint32_t fps = 25;
  uint32_t rate = 44100;
  uint32_t channels = 2;
  double hz[2] = {440.0, 660.0};  // left, right
  double amplitude = 9000.0;
  uint32_t track_id = 0;  // 0: played without a track list
  uint32_t width = 32, height = 32;
};

// A movie of tone.frames pictures (a moving gradient) with one sine track
// exactly as long as the pictures.
std::vector<uint8_t> make_tone_movie(const ToneMovie& tone);

// Every decoded sample of the movie's track, in order, as the engine's
// decoder and ring deliver them (interleaved 16-bit). Installs and then
// leaves a capture back-end: install the real one afterwards. frame_ends,
// if given, receives the samples decoded through each frame (entry k - 1 for
// frame k). extra_flags are added to the open's.
std::vector<int16_t> engine_pcm(const std::vector<uint8_t>& image, uint32_t track_id,
                                std::vector<size_t>* frame_ends = nullptr,
                                uint32_t extra_flags = 0);

// The player's cycle, in its two halves. show_due_frame waits in 1 ms
// sleeps until the next frame is due and collects the frame being decoded
// (returns its number); advance_and_decode makes the next frame current and
// posts its decode.
uint32_t show_due_frame(MovieHandle* movie);
void advance_and_decode(MovieHandle* movie);

double wall_seconds();
void sleep_ms(uint32_t ms);

}  // namespace vexo::test
