// Test helper: decodes audio parts with the engine's audio decoder the way
// the engine feeds it (count word, then blocks until the count is produced).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "sdk/decode/audio/audio_decoder.h"

namespace vexo_test {

struct TrackDecoder {
  std::vector<uint8_t> memory;
  vexo::AudioDecoder* state;
  std::vector<float> work;
  std::vector<int16_t> out;
  std::vector<int16_t> pcm;  // everything decoded so far

  TrackDecoder(uint32_t rate, uint32_t channels, bool dct) {
    uint32_t flags = dct ? vexo::AUDIO_DCT : 0;
    memory.assign(vexo::audio_state_size(rate, channels, flags) + 16, 0);
    void* p =
        reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(memory.data()) + 15) & ~uintptr_t(15));
    state = vexo::audio_init(p, rate, channels, flags);
    work.resize(vexo::audio_work_floats(state) + 8);
    out.resize(state->block_bytes / 2 + 8);
  }

  // Decodes one part (the N bytes after its size word). Returns the count
  // the part announced, or 0xFFFFFFFF when its blocks did not yield it.
  uint32_t decode_part(const uint8_t* part, uint32_t size) {
    if (size < 4) return 0xFFFFFFFFu;
    uint32_t count;
    std::memcpy(&count, part, 4);
    count &= ~15u;
    std::vector<uint8_t> data(part + 4, part + size);
    data.resize(data.size() + 4, 0);  // readable look-ahead
    const uint8_t* in = data.data();
    const uint8_t* end = data.data() + (size - 4);
    uint32_t produced = 0;
    while (produced < count) {
      if (in >= end) return 0xFFFFFFFFu;
      uint32_t used = vexo::audio_decode_block(state, in, end, out.data(), work.data());
      state->first_block = 0;
      in += used;
      uint32_t y = std::min(vexo::audio_block_yield(state), count - produced);
      pcm.insert(pcm.end(), out.data(), out.data() + y / 2);
      produced += y;
    }
    return in == end ? count : 0xFFFFFFFFu;
  }
};

}  // namespace vexo_test
