// The encoder's handle-based interface: open a writer for a picture size,
// frame rate, revision, flags and audio tracks; add pictures and audio
// samples; finish into a complete VXO container.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/encode/video_encoder.h"

namespace vexo {

constexpr uint32_t ENCODE_ALPHA = 1;      // pictures carry an alpha plane
constexpr uint32_t ENCODE_GRAYSCALE = 2;  // luma only

enum AudioCodec : uint32_t { AUDIO_CODEC_DFT = 0, AUDIO_CODEC_DCT = 1 };

struct EncoderTrackConfig {
  uint32_t track_id;
  uint32_t sample_rate;  // Hz, at most 65535 (the container's field)
  uint32_t channels;     // 1 or 2
  uint32_t bits;         // 8 or 16: how the track is to be played
  AudioCodec codec;
  uint32_t quality;  // 0..100
};

struct EncoderConfig {
  uint32_t width, height;
  uint32_t rate_dividend, rate_divider;
  char revision = 'i';             // 'f', 'g', 'h' or 'i'
  uint32_t flags = 0;              // ENCODE_*
  uint32_t quality = 75;           // 0..100
  uint32_t keyframe_interval = 0;  // frames; 0: first frame and scene cuts only
  uint32_t scale_mode = 0;         // VIDEO_SCALE_MODE value 0..7
  uint32_t threads = 0;            // encoding threads; 0: one per processor
  std::vector<EncoderTrackConfig> tracks;
};

struct MovieEncoder;

// Null (and encoder_error() says why) for a configuration the container
// cannot hold.
MovieEncoder* open_encoder(const EncoderConfig& config);

// Adds the next picture. Returns false (encoder_error) when the limits of the
// container are reached.
bool encoder_add_picture(MovieEncoder* e, const EncoderPicture& picture);

// Changes the number of encoding threads from the next picture on (0: one
// per processor). The movie does not depend on it.
void encoder_set_threads(MovieEncoder* e, uint32_t threads);

// Appends interleaved 16-bit samples to track index (position in the
// configuration).
bool encoder_add_audio(MovieEncoder* e, uint32_t track, const int16_t* samples, uint32_t frames);

// Builds the container. False when there is no picture or the file would
// exceed 4 GB.
bool encoder_finish(MovieEncoder* e, std::vector<uint8_t>& image);

// The reconstruction of the last picture added (what a decoder shows).
const ReconPlane& encoder_recon(const MovieEncoder* e, EncoderPlane plane);
bool encoder_last_keyframe(const MovieEncoder* e);

void close_encoder(MovieEncoder* e);

// The reason for the last failure of this interface.
const char* encoder_error();

// Writes bytes to path through a temporary file renamed into place, so that
// a failure never leaves a partial file. False (encoder_error) on failure.
bool write_file_atomically(const char* path, const std::vector<uint8_t>& bytes);

}  // namespace vexo
