// Audio track encoding for both codec variants: blocks laid out with the
// decoder's overlap, band quantisers from a quality setting, run coding, and
// the per-frame audio parts that keep the sound 750 ms ahead of the pictures.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/decode/audio/audio_decoder.h"

namespace vexo {

struct AudioTrackEncoder {
  uint32_t rate = 0, channels = 1;
  bool dct = false;
  uint32_t quality = 75;
  std::vector<uint8_t> state_memory;  // a decoder state: the block shape
  AudioDecoder* shape = nullptr;
  std::vector<int16_t> pcm;  // all samples, interleaved
};

bool audio_track_init(AudioTrackEncoder& t, uint32_t rate, uint32_t channels, bool dct,
                      uint32_t quality);

// Interleaved samples each block delivers (block_bytes - overlap_bytes) / 2.
uint32_t audio_block_advance(const AudioTrackEncoder& t);

// Codes one block from samples (frame_len × channels interleaved values) and
// appends it to out.
void audio_encode_block(const AudioTrackEncoder& t, const int16_t* samples,
                        std::vector<uint8_t>& out);

// Splits the track into frame parts: parts[k] is the audio part of frame
// k + 1 (empty when the frame carries none). Frames 1 to k hold the audio up
// to k frame durations + 750 ms. Also returns the decoded PCM bytes the
// player must be able to buffer.
void audio_track_parts(const AudioTrackEncoder& t, uint32_t frame_count, uint32_t rate_dividend,
                       uint32_t rate_divider, std::vector<std::vector<uint8_t>>& parts,
                       uint32_t& buffer_bytes);

}  // namespace vexo
