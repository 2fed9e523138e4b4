// Feeds arbitrary bytes to the audio decoder as one audio part: the first
// bytes choose the track (rate, channels, variant), the rest are its blocks.
// The part lies in a buffer of exactly its size plus the 4 readable bytes
// after it, so any read beyond them is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sdk/decode/audio/audio_decoder.h"

namespace {

constexpr uint32_t kRates[] = {8000, 11025, 22050, 32000, 44100, 48000, 65535, 120000, 256000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t rate = kRates[data[0] % (sizeof kRates / sizeof kRates[0])];
  const uint32_t channels = 1 + (data[0] >> 4 & 1);
  const uint32_t flags = (data[0] >> 5 & 1) ? vexo::AUDIO_DCT : 0;
  const uint32_t blocks = 1 + data[1] % 4;
  data += 2;
  size -= 2;

  const uint32_t state_bytes = vexo::audio_state_size(rate, channels, flags);
  void* state_memory = std::aligned_alloc(16, state_bytes);
  vexo::AudioDecoder* d = vexo::audio_init(state_memory, rate, channels, flags);

  std::vector<uint8_t> part(size + 4, 0);
  if (size) std::memcpy(part.data(), data, size);
  const size_t out_bytes = (d->block_bytes + 15) & ~size_t(15);
  const size_t work_bytes = (size_t(vexo::audio_work_floats(d)) * 4 + 15) & ~size_t(15);
  auto* pcm = static_cast<int16_t*>(std::aligned_alloc(16, out_bytes));
  auto* work = static_cast<float*>(std::aligned_alloc(16, work_bytes));

  const uint8_t* in = part.data();
  const uint8_t* end = part.data() + size;
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t used = vexo::audio_decode_block(d, in, end, pcm, work);
    if (used > size_t(end - in) + 3) std::abort();  // consumed past the part
    in += used;
    if (in > end) in = end;
    d->first_block = 0;
  }
  std::free(work);
  std::free(pcm);
  std::free(state_memory);
  return 0;
}
