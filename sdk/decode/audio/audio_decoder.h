// Audio decoder: one state per played track, decoding the track's blocks of
// transform coefficients into signed 16-bit PCM (channels interleaved).
//
// Use by the engine:
//   size  = audio_state_size(rate, channels, flags);      // add to sound memory
//   state = audio_init(memory, rate, channels, flags);    // memory: size bytes, 16-byte aligned
//   per block:
//     used = audio_decode_block(state, input, input_end, output, work);
//     input += used; deliver the first audio_block_yield(state) bytes of output;
//     state->first_block = 0;
//
// output: block_bytes bytes, 16-byte aligned. work: audio_work_floats(state)
// floats (2 x block_bytes bytes), 16-byte aligned; it may start at the same
// address as output (the samples overwrite the floats front to back), but must
// not overlap it otherwise.
// input_end: end of the audio part's data; up to 3 bytes after it are read to
// complete the last 32-bit word, so 4 bytes past input_end must be readable.
//
// A state is used by one thread at a time; states share only read-only
// tables. The sample output and cross-fade variants are the ones the feature
// mask chose (audio_output_paths), read at every block, so a changed mask
// applies from the next block.
#pragma once

#include <cstdint>

namespace vexo {

// Decoder flags bit 0: the DCT variant (one inverse DCT per channel).
// Clear: the real DFT variant (one inverse real DFT over interleaved samples).
constexpr uint32_t AUDIO_DCT = 1;

constexpr uint32_t AUDIO_MAX_BANDS = 25;

struct AudioDecoder {
  uint8_t* overlap_buffer;  // held-back tail of the previous block, overlap_bytes
  const float* twiddles;    // w (twiddle_size / 4 floats) then c (twiddle_size floats)
  uint32_t n;               // coefficients per transform
  float scale;              // 2 / sqrt(n)
  uint32_t block_bytes;     // PCM bytes one block decodes to
  uint32_t overlap_bytes;   // bytes held back for the cross-fade with the next block
  uint32_t fade_shift;      // log2 of the cross-faded sample count
  uint32_t transforms;      // transforms per block: 1, or channels for the DCT variant
  uint32_t first_block;     // 1 until the caller clears it after the first block
  uint32_t band_count;      // number of bands, at most 25
  uint32_t twiddle_size;    // 2048 when n <= 2048, else n
  uint32_t flags;           // AUDIO_DCT
  uint32_t state_size;      // bytes of the whole state block
  uint32_t band_start[AUDIO_MAX_BANDS + 1];  // band_count + 1 entries used
};

// Decoder flags for a track's rate-and-flags word: bit 31 selects the real DFT
// variant; otherwise bit 28 selects the DCT variant. Returns AUDIO_DCT or 0.
uint32_t audio_flags_for_track(uint32_t rate_and_flags);

// Bytes of state for a track (channels 1 or 2; any other value counts as 1).
// A multiple of 16.
uint32_t audio_state_size(uint32_t rate, uint32_t channels, uint32_t flags);

// Sets up a state in memory (audio_state_size bytes, 16-byte aligned) and
// returns it at the same address. Cannot fail. first_block is 1 afterwards.
AudioDecoder* audio_init(void* memory, uint32_t rate, uint32_t channels, uint32_t flags);

// Decodes one block into output (block_bytes bytes), cross-fades it with the
// previous block's tail unless first_block is set, and keeps its own tail.
// Returns the input bytes consumed (whole 32-bit words). Data ending inside a
// transform makes that transform and the rest of the block silent. With no
// input left at all a real DFT block decodes to silence (faded and kept as
// usual); a DCT block is only silence in output: no cross-fade, the held
// tail stays for the next block. Both consume 0 bytes.
uint32_t audio_decode_block(AudioDecoder* state, const uint8_t* input, const uint8_t* input_end,
                            int16_t* output, float* work);

// Bytes of audio a block delivers: the first block_bytes - overlap_bytes bytes
// of its output (the rest fades into the next block).
inline uint32_t audio_block_yield(const AudioDecoder* state) {
  return state->block_bytes - state->overlap_bytes;
}

// Floats of work buffer audio_decode_block needs: n x transforms.
inline uint32_t audio_work_floats(const AudioDecoder* state) {
  return state->n * state->transforms;
}

}  // namespace vexo
