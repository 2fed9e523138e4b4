/*
 * Plays a track through an XAudio2 source voice fed from a rotating set of buffers.
 * open_xaudio2_output selects the engine, and create_voice sizes the buffers and makes the voice
 * on it. wants_data reads the voice's queue length to see whether a buffer is free, get_buffer
 * exposes it, and commit queues it through submit and starts the voice once the cycle reports its
 * start. Stopping destroys the voice but keeps the buffer memory for the next start. The engine
 * pointers are shared by the process, while voice, gains and matrix belong to the track.
 */
#include "sdk/decode/sound/xaudio2_output.h"

#include <cstring>

#include "sdk/decode/sound/clock_measure.h"
#include "platform/memory/engine_alloc.h"
#include "sdk/decode/sound/output_operations.h"

namespace vexo {
namespace {

// Both change only under the engine's global sound lock.
VoiceEngine* g_engine_object;  // the engine tracks are opened on
VoiceEngine* g_own_engine;     // the one made here, kept for the rest of the process

void apply_volume(SoundOutput* out) {
  Xaudio2State* s = xaudio2_state(out);
  if (s->voice == nullptr) return;
  float gain = static_cast<float>(s->volume) * (1.0f / 32768);
  // Mono has a single level, so pan has no effect on it.
  if (out->channels == 1) {
    source_voice_set_channel_volumes(s->voice, 1, &gain, 0);
    return;
  }
  float levels[2];
  // The side panned towards keeps the full gain and the other is scaled down: pan 16384 leaves the
  // left at full gain and the right at half.
  if (s->pan > 32767) {
    levels[1] = gain;
    levels[0] = static_cast<float>(65536 - s->pan) * (1.0f / 32768) * gain;
  } else {
    levels[0] = gain;
    levels[1] = static_cast<float>(s->pan) * (1.0f / 32768) * gain;
  }
  source_voice_set_channel_volumes(s->voice, 2, levels, 0);
}

// The voice must exist; both callers make sure of that first.
void apply_matrix(SoundOutput* out) {
  Xaudio2State* s = xaudio2_state(out);
  source_voice_set_output_matrix(s->voice, out->channels, s->output_channels, s->matrix, 0);
}

void free_buffers(Xaudio2State* s) {
  engine_free(s->buffers.memory);
  s->buffers.memory = nullptr;
}

uint32_t create_voice(SoundOutput* out) {
  Xaudio2State* s = xaudio2_state(out);
  if (g_engine_object == nullptr) return 0;
  // This is bytes per second times 1000. For 16-bit stereo at 44100, a sixteenth of a second
  // rounds up to 11040 bytes and the half-second pre-roll to 88224.
  uint32_t x = out->rate * out->bits * out->channels / 8 * 1000;
  s->buffers.buffer_size = round_up_32(x / 16000);
  s->buffers.preroll_threshold = round_up_32(x / 2000);
  // Keeps a short movie from waiting for a pre-roll it cannot fill.
  if (s->movie_bytes < s->buffers.preroll_threshold) s->buffers.preroll_threshold = s->movie_bytes;
  cycle_restart(&s->buffers);
  // After a stop the old allocation is still here and is used again. The size matches, because it
  // depends on the track's format alone, which does not change between stop and start.
  if (s->buffers.memory == nullptr) {
    s->buffers.memory =
        static_cast<uint8_t*>(VEXO_ALLOC(XAUDIO2_BUFFER_COUNT * s->buffers.buffer_size));
    if (s->buffers.memory == nullptr) return 0;
  }
  std::memset(s->buffers.memory, silence_byte(out->bits),
              XAUDIO2_BUFFER_COUNT * s->buffers.buffer_size);

  WaveFormat format = pcm_wave_format(out->rate, out->bits, out->channels);
  if (voice_engine_create_source_voice(g_engine_object, &s->voice, &format, VOICE_FLAG_NO_PITCH,
                                       1.0f) != VOICE_OK) {
    s->voice = nullptr;
    free_buffers(s);
    return 0;
  }
  return 1;
}

void submit(SoundOutput* out, int32_t index, uint32_t bytes) {
  Xaudio2State* s = xaudio2_state(out);
  if (s->voice == nullptr) return;
  VoiceBuffer b{};
  b.audio_bytes = bytes;
  // The queued buffer points straight into the track's allocation, so that memory has to outlive
  // the voice's use of it.
  b.audio_data = s->buffers.memory + static_cast<uint32_t>(index) * s->buffers.buffer_size;
  source_voice_submit(s->voice, &b);
}

uint32_t wants_data(SoundOutput* out) {
  Xaudio2State* s = xaudio2_state(out);
  if (s->paused || !out->output_active || s->voice == nullptr) return 0;
  if (s->buffers.started) {
    VoiceState state{};
    state.buffers_queued = XAUDIO2_BUFFER_COUNT;  // a failed query reads as full
    source_voice_get_state(s->voice, &state);
    // An empty queue after the start means the voice ran dry. This call just flags it and restarts
    // the cycle; refilling begins with the next one.
    if (state.buffers_queued == 0) {
      flag_underrun(out);
      cycle_restart(&s->buffers);
      return 0;
    }
    if (state.buffers_queued >= XAUDIO2_BUFFER_COUNT) return 0;
  }
  // The voice plays buffers in the order they were queued, so with fewer than the full count
  // queued, the next index in turn is one it has finished with.
  s->buffers.chosen_index =
      (s->buffers.last_index + 1) % static_cast<int32_t>(XAUDIO2_BUFFER_COUNT);
  return 1;
}

uint32_t get_buffer(SoundOutput* out, void** buffer, uint32_t* size) {
  return cycle_get_buffer(&xaudio2_state(out)->buffers, buffer, size);
}

uint32_t commit(SoundOutput* out, uint32_t bytes) {
  Xaudio2State* s = xaudio2_state(out);
  const CycleCommit done = cycle_commit(out, &s->buffers, bytes, submit);
  // The voice starts once enough is queued for the cycle to report its start, not with the first
  // buffer.
  if (done == CYCLE_STARTED && s->voice != nullptr) source_voice_start(s->voice, 0, 0);
  return done != CYCLE_REFUSED;
}

void set_output_volume(SoundOutput* out, uint32_t volume) {
  uint64_t v = volume < 65536 ? volume + 1 : 65536;
  // On this scale 32767 stays 32767, a gain of about 1, and 65535 becomes 65534, a gain of about
  // 2.
  xaudio2_state(out)->volume = static_cast<int32_t>(v * 32767 / 32768);
  apply_volume(out);
}

void set_output_pan(SoundOutput* out, uint32_t pan) {
  xaudio2_state(out)->pan = static_cast<int32_t>(pan < 65536 ? pan : 65536);
  apply_volume(out);
}

uint32_t pause_output(SoundOutput* out, uint32_t pause) {
  Xaudio2State* s = xaudio2_state(out);
  if (pause) {
    if (s->voice != nullptr) source_voice_stop(s->voice, 0, 0);
    s->paused = 1;
    return 1;
  }
  // There is no clock to reset on resume, as this back-end does not measure one.
  if (s->voice != nullptr) source_voice_start(s->voice, 0, 0);
  s->paused = 0;
  return 0;
}

uint32_t set_playing(SoundOutput* out, uint32_t on) {
  Xaudio2State* s = xaudio2_state(out);
  if (on == 1) {
    if (!out->output_active && create_voice(out)) {
      // A new voice knows nothing of earlier settings, so the stored volume, pan and matrix are
      // sent again before the output counts as active.
      apply_volume(out);
      if (s->matrix_set) apply_matrix(out);
      out->output_active = 1;
    }
  } else if (on == 0 && out->output_active == 1) {
    if (s->voice != nullptr) source_voice_destroy(s->voice);
    s->voice = nullptr;
    out->output_active = 0;
    return 0;
  }
  return out->output_active;
}

void close_output(SoundOutput* out) {
  Xaudio2State* s = xaudio2_state(out);
  // The voice goes before the memory, since buffers still queued on it point there.
  if (s->voice != nullptr) source_voice_destroy(s->voice);
  s->voice = nullptr;
  free_buffers(s);
}

void apply_speaker_matrix(SoundOutput* out, const float* levels, uint32_t speakers) {
  Xaudio2State* s = xaudio2_state(out);
  // levels must hold two floats for each speaker used, and speakers beyond the eighth are ignored.
  // Entries not supplied are zeroed, so nothing from an earlier matrix remains.
  uint32_t n = speakers < 8 ? speakers : 8;
  s->matrix_set = 1;
  std::memset(s->matrix, 0, sizeof s->matrix);
  std::memcpy(s->matrix, levels, sizeof(float) * 2 * n);
  // The channel count can only grow here: six speakers on a stereo device raise it to 6, while a
  // later call with two leaves it at 6.
  if (n > s->output_channels) s->output_channels = n;
  // Without a voice the matrix is just stored; matrix_set makes set_playing apply it once a voice
  // has been created.
  if (s->voice != nullptr) apply_matrix(out);
}

const OutputOperations kOperations = {
    wants_data,   get_buffer,  commit,       set_output_volume,    set_output_pan,
    pause_output, set_playing, close_output, apply_speaker_matrix,
};

}  // namespace

VoiceEngine* xaudio2_engine() { return g_engine_object; }

uint32_t xaudio2_open_track(SoundOutput* out, uint32_t rate, uint32_t bits, uint32_t channels,
                            uint32_t, MovieHandle* movie) {
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  out->rate = rate;
  out->bits = bits;
  out->channels = channels;
  out->underrun = 0;
  Xaudio2State* s = xaudio2_state(out);
  VoiceDeviceDetails details{};
  // If there is no engine or the query fails, both channel counts stay 0 from the clearing above.
  if (g_engine_object != nullptr &&
      voice_engine_get_device_details(g_engine_object, 0, &details) == VOICE_OK) {
    s->output_channels = details.output_channels;
    out->device_channels = details.output_channels;
  }
  uint32_t bytes_per_second = (bits / 8) * channels * rate;
  s->movie_bytes = movie_output_bytes(movie, bytes_per_second, bytes_per_second);
  s->volume = s->pan = 32767;
  s->paused = 0;
  out->output_active = 1;
  install_operations(out, kOperations);
  if (!create_voice(out)) return 0;
  out->min_feed = bits == 16 ? s->buffers.buffer_size : s->buffers.buffer_size * 2;
  out->latency_ms = 0;
  return 1;
}

TrackOpenFunction open_xaudio2_output(uintptr_t device) {
  if (device != 0) {
    // A device passed in takes over for tracks opened from now on. g_own_engine is left as it is,
    // so a later call with 0 can return to it.
    g_engine_object = reinterpret_cast<VoiceEngine*>(device);
    return xaudio2_open_track;
  }
  // One engine of our own serves the whole process.
  if (g_own_engine != nullptr) {
    g_engine_object = g_own_engine;
    return xaudio2_open_track;
  }
  VoiceEngine* engine = nullptr;
  if (voice_engine_create(&engine) != VOICE_OK) return nullptr;
  if (voice_engine_initialize(engine, 0, VOICE_ANY_PROCESSOR) != VOICE_OK) {
    // An engine that failed to initialize is released and not stored, so the next call starts
    // afresh.
    voice_engine_release(engine);
    return nullptr;
  }
  // Without a mastering voice every source voice fails, and so every track.
  voice_engine_create_mastering_voice(engine, 0, 0, 0, 0);
  g_engine_object = g_own_engine = engine;
  return xaudio2_open_track;
}

}  // namespace vexo
