// Reading WAV files: PCM, 8 or 16 bits, mono or stereo, rates up to 256000
// Hz. Rates above what a track can store (65535 Hz) are brought down by an
// exact factor of 2 or 4 with a low-pass filter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexo {

struct WavAudio {
  uint32_t rate = 0;       // after any rate reduction
  uint32_t file_rate = 0;  // as stored in the file
  uint32_t channels = 0;
  uint32_t bits = 0;             // 8 or 16, as stored
  std::vector<int16_t> samples;  // interleaved, 16-bit
};

// False with err (naming the file) on any failure.
bool read_wav(const char* path, WavAudio& out, std::string& err);

// The same from bytes in memory; name is used in messages.
bool parse_wav(const uint8_t* data, size_t size, const std::string& name, WavAudio& out,
               std::string& err);

}  // namespace vexo
