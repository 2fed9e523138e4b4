// A wave-out device: the application writes buffers through headers; the
// device plays them in order and marks each done once it has taken all of
// its data. No callbacks: the caller polls the done flags.
#pragma once

#include <atomic>
#include <cstdint>

namespace vexo {

constexpr uint32_t WAVE_FORMAT_PCM = 1;
constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFF;

// WaveHeader::flags.
constexpr uint32_t WAVE_HDR_DONE = 0x01;
constexpr uint32_t WAVE_HDR_PREPARED = 0x02;
constexpr uint32_t WAVE_HDR_INQUEUE = 0x10;

// Results.
constexpr uint32_t WAVE_OK = 0;
constexpr uint32_t WAVE_ERR_NO_DEVICE = 2;
constexpr uint32_t WAVE_ERR_INVALID = 11;
constexpr uint32_t WAVE_ERR_BAD_FORMAT = 32;
constexpr uint32_t WAVE_ERR_STILL_PLAYING = 33;
constexpr uint32_t WAVE_ERR_UNPREPARED = 34;

struct WaveFormat {
  uint16_t format_tag;
  uint16_t channels;
  uint32_t samples_per_second;
  uint32_t average_bytes_per_second;
  uint16_t block_align;
  uint16_t bits_per_sample;
  uint16_t extra_size;
};

// Integer PCM of the given rate, sample width and channel count.
inline WaveFormat pcm_wave_format(uint32_t rate, uint32_t bits, uint32_t channels) {
  WaveFormat f{};
  f.format_tag = WAVE_FORMAT_PCM;
  f.channels = static_cast<uint16_t>(channels);
  f.samples_per_second = rate;
  f.block_align = static_cast<uint16_t>(bits / 8 * channels);
  f.average_bytes_per_second = f.block_align * rate;
  f.bits_per_sample = static_cast<uint16_t>(bits);
  return f;
}

struct WaveHeader {
  uint8_t* data;
  uint32_t buffer_length;       // bytes to play
  std::atomic<uint32_t> flags;  // WAVE_HDR_*; DONE is set by the device
  WaveHeader* next;             // device queue
  uint32_t played;              // bytes taken by the device
};

struct WaveOutDevice;

// device_id: WAVE_MAPPER (the only device). *device is null on failure.
uint32_t wave_out_open(WaveOutDevice** device, uint32_t device_id, const WaveFormat* format);
uint32_t wave_out_close(WaveOutDevice* device);  // WAVE_ERR_STILL_PLAYING while buffers are queued
uint32_t wave_out_prepare_header(WaveOutDevice* device, WaveHeader* header);
uint32_t wave_out_unprepare_header(WaveOutDevice* device, WaveHeader* header);
uint32_t wave_out_write(WaveOutDevice* device, WaveHeader* header);
uint32_t wave_out_pause(WaveOutDevice* device);
uint32_t wave_out_restart(WaveOutDevice* device);
// Stops playback and marks every queued buffer done.
uint32_t wave_out_reset(WaveOutDevice* device);
// Left volume in the low 16 bits, right in the high 16 bits; 0xFFFF = unity.
constexpr uint32_t WAVE_VOLUME_UNITY = 0xFFFFFFFF;
uint32_t wave_out_set_volume(WaveOutDevice* device, uint32_t volume);

}  // namespace vexo
