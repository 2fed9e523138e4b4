/*
 * Plays a track by passing fixed-size buffers to a wave-out device and reusing them as the device
 * marks them done. wants_data chooses a finished buffer, get_buffer exposes it, and commit sends
 * it on through write_buffer, which also feeds the clock measurement. The done flag in each header
 * is the state shared with the device and tells who may touch the buffer. Stopping closes the
 * device and frees the memory, so starting again goes through open_device once more.
 */
#include "sdk/decode/sound/waveout_output.h"

#include <cstring>
#include <new>

#include "platform/os/audio_host.h"
#include "platform/memory/engine_alloc.h"
#include "sdk/decode/sound/output_operations.h"

namespace vexo {
namespace {

uint32_t now_ms() { return audio_host_now(); }

void apply_volume(SoundOutput* out) {
  WaveOutState* s = waveout_state(out);
  if (s->device == nullptr) return;
  uint32_t left, right;
  // The side panned towards stays at full volume while the other falls linearly. At volume 32767
  // and pan 49152, right is 32767 and left 16383; at pan 32767 both are full.
  if (s->pan > 32767) {
    right = s->volume;
    left = static_cast<uint32_t>(static_cast<uint64_t>(s->volume) * (65536 - s->pan) / 32769);
  } else {
    left = s->volume;
    right = static_cast<uint32_t>(static_cast<uint64_t>(s->volume) * s->pan / 32767);
  }
  wave_out_set_volume(s->device, (left & 0xFFFF) | (right << 16));
}

void close_device(SoundOutput* out) {
  WaveOutState* s = waveout_state(out);
  if (s->device != nullptr) {
    // The order matters: the reset takes back queued buffers, and only then can headers be
    // unprepared and the device closed. Each header gets its full length back first, because
    // write_buffer may have shortened it.
    wave_out_reset(s->device);
    for (WaveHeader* h : s->headers) {
      h->buffer_length = s->buffers.buffer_size;
      wave_out_unprepare_header(s->device, h);
      h->flags.fetch_or(WAVE_HDR_DONE);
    }
    wave_out_close(s->device);
    s->device = nullptr;
  }
  // The headers live inside the buffer allocation, so they are destroyed before it is freed.
  // open_device also comes here when the device failed to open, with just the memory to give back.
  if (s->buffers.memory != nullptr) {
    for (WaveHeader*& h : s->headers) {
      h->~WaveHeader();
      h = nullptr;
    }
  }
  engine_free(s->buffers.memory);
  s->buffers.memory = nullptr;
}

uint32_t open_device(SoundOutput* out) {
  WaveOutState* s = waveout_state(out);
  // This is bytes per second times 400. For 16-bit stereo at 44100 it is 70560000, which gives
  // buffers of 8832 bytes and a threshold of 35296 after rounding up to 32.
  uint32_t x = out->rate * out->bits * out->channels / 8 * 400;
  s->buffers.buffer_size = round_up_32(x / 8000);
  s->buffers.preroll_threshold = round_up_32(x / 2000);
  // A movie shorter than the pre-roll could never fill it, so the threshold drops to the movie's
  // size.
  if (s->movie_bytes < s->buffers.preroll_threshold) s->buffers.preroll_threshold = s->movie_bytes;
  cycle_restart(&s->buffers);

  uint32_t buffers = WAVEOUT_BUFFER_COUNT * s->buffers.buffer_size;
  s->buffers.memory = static_cast<uint8_t*>(
      VEXO_ALLOC(buffers + WAVEOUT_BUFFER_COUNT * static_cast<uint32_t>(sizeof(WaveHeader))));
  if (s->buffers.memory == nullptr) return 0;
  WaveHeader* table = reinterpret_cast<WaveHeader*>(s->buffers.memory + buffers);
  for (uint32_t i = 0; i < WAVEOUT_BUFFER_COUNT; ++i) {
    // The allocation is raw memory, so each header is constructed in place before its atomic flags
    // are used.
    WaveHeader* h = new (&table[i]) WaveHeader{};
    h->data = s->buffers.memory + i * s->buffers.buffer_size;
    s->headers[i] = h;
  }
  std::memset(s->buffers.memory, silence_byte(out->bits), buffers);

  WaveFormat format = pcm_wave_format(out->rate, out->bits, out->channels);
  if (wave_out_open(&s->device, WAVE_MAPPER, &format) != WAVE_OK) {
    s->device = nullptr;
    close_device(out);
    return 0;
  }
  for (WaveHeader* h : s->headers) {
    h->buffer_length = s->buffers.buffer_size;
    wave_out_prepare_header(s->device, h);
    // Marked done although never played, so that wants_data sees the buffer as free.
    h->flags.fetch_or(WAVE_HDR_DONE);
  }
  return 1;
}

void write_buffer(SoundOutput* out, int32_t index, uint32_t bytes) {
  WaveOutState* s = waveout_state(out);
  if (s->device == nullptr) return;
  WaveHeader* h = s->headers[index];
  h->buffer_length = bytes;
  // Cleared before the write: done afterwards, it could erase a completion the device had already
  // reported.
  h->flags.fetch_and(~WAVE_HDR_DONE);
  wave_out_write(s->device, h);
  measure_clock(out, &s->measure, WAVEOUT_CLOCK_WINDOW, s->buffers.started, s->start_time, bytes,
                now_ms());
}

bool header_done(const WaveHeader* h) {
  return (h->flags.load(std::memory_order_acquire) & WAVE_HDR_DONE) != 0;
}

uint32_t wants_data(SoundOutput* out) {
  WaveOutState* s = waveout_state(out);
  if (s->paused || !out->output_active || s->buffers.memory == nullptr) return 0;
  if (s->buffers.started) {
    bool all_done = true;
    for (const WaveHeader* h : s->headers) all_done = all_done && header_done(h);
    // With playback started and no buffer still queued, the device has run dry; the underrun is
    // flagged and the cycle begins again.
    if (all_done) {
      flag_underrun(out);
      cycle_restart(&s->buffers);
    }
  }
  int32_t candidate = (s->buffers.last_index + 1) % static_cast<int32_t>(WAVEOUT_BUFFER_COUNT);
  // Buffers are normally taken in turn, 7 being followed by 0. If the next one is still queued,
  // the first finished one is used instead, and if there is none the caller has to wait.
  if (!header_done(s->headers[candidate])) {
    candidate = -1;
    for (uint32_t i = 0; i < WAVEOUT_BUFFER_COUNT; ++i) {
      if (header_done(s->headers[i])) {
        candidate = static_cast<int32_t>(i);
        break;
      }
    }
    if (candidate < 0) return 0;
  }
  s->buffers.chosen_index = candidate;
  return 1;
}

uint32_t get_buffer(SoundOutput* out, void** buffer, uint32_t* size) {
  return cycle_get_buffer(&waveout_state(out)->buffers, buffer, size);
}

uint32_t commit(SoundOutput* out, uint32_t bytes) {
  WaveOutState* s = waveout_state(out);
  const CycleCommit done = cycle_commit(out, &s->buffers, bytes, write_buffer);
  // Taken when the cycle reports its start; measure_clock counts its start delay from here.
  if (done == CYCLE_STARTED) s->start_time = now_ms();
  return done != CYCLE_REFUSED;
}

void set_output_volume(SoundOutput* out, uint32_t volume) {
  WaveOutState* s = waveout_state(out);
  // Adding one lets 65535 reach the full 32767, while 0 still comes out as 0.
  uint64_t v = volume < 65536 ? volume + 1 : 65536;
  s->volume = static_cast<uint32_t>(v * 32767 / 65536);
  apply_volume(out);
}

void set_output_pan(SoundOutput* out, uint32_t pan) {
  waveout_state(out)->pan = pan < 65536 ? pan : 65536;
  apply_volume(out);
}

uint32_t pause_output(SoundOutput* out, uint32_t pause) {
  WaveOutState* s = waveout_state(out);
  if (pause) {
    if (s->device != nullptr) wave_out_pause(s->device);
    s->paused = 1;
    return 1;
  }
  if (s->device != nullptr) wave_out_restart(s->device);
  s->paused = 0;
  // The measurement starts over, because paused time would lower the measured rate.
  reset_clock(out, &s->measure);
  return 0;
}

uint32_t set_playing(SoundOutput* out, uint32_t on) {
  WaveOutState* s = waveout_state(out);
  if (on == 1) {
    // If the device cannot be opened, output_active stays 0 and that is what the caller gets back.
    if (!out->output_active && open_device(out)) {
      out->output_active = 1;
      reset_clock(out, &s->measure);
    }
  } else if (on == 0 && out->output_active == 1) {
    close_device(out);
    out->output_active = 0;
    return 0;
  }
  return out->output_active;
}

void close_output(SoundOutput* out) { close_device(out); }

const OutputOperations kOperations = {
    wants_data,   get_buffer,  commit,       set_output_volume, set_output_pan,
    pause_output, set_playing, close_output, nullptr,
};

}  // namespace

uint32_t waveout_open_track(SoundOutput* out, uint32_t rate, uint32_t bits, uint32_t channels,
                            uint32_t, MovieHandle* movie) {
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  out->rate = rate;
  out->bits = bits;
  out->channels = channels;
  out->underrun = 0;
  WaveOutState* s = waveout_state(out);
  uint32_t bytes_per_second = (bits / 8) * rate * channels;
  // Without a frame rate, one second of sound stands in for the movie's length, which is above the
  // 200 ms pre-roll.
  s->movie_bytes = movie_output_bytes(movie, bytes_per_second, bytes_per_second);
  s->volume = s->pan = 32767;
  s->paused = 0;
  out->output_active = 1;
  install_operations(out, kOperations);
  if (!open_device(out)) return 0;
  out->min_feed = bits == 16 ? s->buffers.buffer_size : s->buffers.buffer_size * 2;
  out->latency_ms = 0;
  return 1;
}

TrackOpenFunction open_waveout_output(uintptr_t) { return waveout_open_track; }

}  // namespace vexo
