// --pcm and --wav outputs of `vexotool decode`: a capture sound output that
// always wants data, fed on the caller's thread after every frame, so every
// byte each audio part produces reaches the file.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <vexo/vexo.h>

#include "tools/vexotool/decode_sink.h"
#include "tools/vexotool/output_file.h"

namespace vexotool {
namespace {

constexpr uint32_t kCaptureBytes = 1 << 20;

struct PcmFile {
  OutputFile out;
  uint32_t track_index;
  bool wav;
  uint32_t channels, rate;
  uint64_t data_bytes;
  bool muted;
  uint8_t* buffer;  // what get_buffer hands out
  vexo::SoundOutput* output;
};

std::vector<uint32_t> g_track_ids;  // gathered by before_open, in sink order

PcmFile* capture_of(vexo::SoundOutput* out) {
  PcmFile* f;
  std::memcpy(&f, out->private_area, sizeof f);
  return f;
}

uint32_t capture_wants(vexo::SoundOutput*) { return 1; }

uint32_t capture_get_buffer(vexo::SoundOutput* out, void** buffer, uint32_t* size) {
  PcmFile* f = capture_of(out);
  if (!f) return 0;  // not bound yet: nothing is taken from the ring
  *buffer = f->buffer;
  *size = kCaptureBytes;
  return 1;
}

uint32_t capture_commit(vexo::SoundOutput* out, uint32_t bytes) {
  PcmFile* f = capture_of(out);
  if (!f) return 0;
  if (f->muted) return 1;  // taken from the ring and dropped
  if (!output_write(&f->out, f->buffer, bytes)) return 0;
  f->data_bytes += bytes;
  return 1;
}

uint32_t capture_pause(vexo::SoundOutput*, uint32_t pause) { return pause; }
uint32_t capture_playing(vexo::SoundOutput*, uint32_t on) { return on; }
void capture_close(vexo::SoundOutput*) {}

uint32_t capture_open(vexo::SoundOutput* out, uint32_t rate, uint32_t bits, uint32_t channels,
                      uint32_t, vexo::MovieHandle*) {
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  out->rate = rate;
  out->bits = bits;
  out->channels = channels;
  out->block_mask = 0xFFFFFFFF;
  out->clock_speed = 65536;
  out->feed_mode = 1;  // fed on the caller's thread, after every frame
  out->wants_data = capture_wants;
  out->get_buffer = capture_get_buffer;
  out->commit = capture_commit;
  out->pause_output = capture_pause;
  out->set_playing = capture_playing;
  out->close_output = capture_close;
  return 1;
}

vexo::TrackOpenFunction capture_opener(uintptr_t) { return capture_open; }

void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A 44-byte WAV header for 16-bit PCM; sizes are patched at the end.
void wav_header(uint8_t h[44], uint32_t channels, uint32_t rate, uint32_t data_bytes) {
  std::memcpy(h, "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22);
  put_u32(h + 4, data_bytes + 36);
  h[22] = uint8_t(channels);
  h[23] = 0;
  put_u32(h + 24, rate);
  put_u32(h + 28, rate * channels * 2);
  h[32] = uint8_t(channels * 2);
  h[33] = 0;
  h[34] = 16;
  h[35] = 0;
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, data_bytes);
}

bool pcm_before_open(DecodeSink* sink, vexo::MovieHandle* probe) {
  auto* f = static_cast<PcmFile*>(sink->state);
  vexo::TrackInfo track;
  if (!vexo::get_track_info(probe, f->track_index, &track)) {
    std::fprintf(stderr, "vexotool decode: the movie has no audio track %u (it has %u)\n",
                 f->track_index, probe->audio_track_count);
    return false;
  }
  for (uint32_t j = 0; j < f->track_index; ++j) {
    vexo::TrackInfo other;
    if (vexo::get_track_info(probe, j, &other) && other.id == track.id) {
      std::fprintf(stderr,
                   "vexotool decode: audio track %u has the identifier of track %u and cannot be "
                   "selected\n",
                   f->track_index, j);
      return false;
    }
  }
  const uint32_t flags = track.rate_and_flags;
  if (!(flags & (vexo::AUDIO_FLAG_VARIANT_A | vexo::AUDIO_FLAG_VARIANT_B))) {
    std::fprintf(stderr, "vexotool decode: audio track %u holds no audio\n", f->track_index);
    return false;
  }
  f->channels = (flags & vexo::AUDIO_FLAG_STEREO) ? 2 : 1;
  f->rate = flags & vexo::AUDIO_RATE_MASK;
  g_track_ids.push_back(track.id);
  return true;
}

bool pcm_on_open(DecodeSink* sink, vexo::MovieHandle* movie) {
  auto* f = static_cast<PcmFile*>(sink->state);
  uint32_t index = 0;
  vexo::SoundOutput* out = nullptr;
  // The first played record of this track that no other sink has taken.
  for (uint32_t k = 0; (out = vexo::get_played_track(movie, k, &index)); ++k)
    if (index == f->track_index && !capture_of(out)) break;
  if (!out) {
    std::fprintf(stderr, "vexotool decode: audio track %u cannot be played\n", f->track_index);
    return false;
  }
  std::memcpy(out->private_area, &f, sizeof f);
  out->is_8bit = 0;  // capture the decoded 16-bit samples of 8-bit tracks too
  f->output = out;
  if (f->wav) {
    uint8_t h[44];
    // A stream that cannot be rewritten keeps the sizes that mean "unknown".
    wav_header(h, f->channels, f->rate, output_can_rewrite(&f->out) ? 0 : 0xFFFFFFFFu - 36);
    return output_write(&f->out, h, sizeof h);
  }
  return true;
}

bool pcm_on_frame(DecodeSink*, vexo::MovieHandle*) { return true; }

void pcm_set_muted(DecodeSink* sink, bool on) { static_cast<PcmFile*>(sink->state)->muted = on; }

bool pcm_finish(DecodeSink* sink, vexo::MovieHandle*) {
  auto* f = static_cast<PcmFile*>(sink->state);
  if (f->out.failed) return false;
  if (f->wav) {
    if (f->data_bytes > 0xFFFFFFFFull - 36) {
      std::fprintf(stderr, "vexotool decode: %s: too much audio for a WAV file\n", f->out.path);
      return false;
    }
    uint8_t h[44];
    wav_header(h, f->channels, f->rate, uint32_t(f->data_bytes));
    if (!output_rewrite(&f->out, 0, h, sizeof h)) return false;
  }
  return output_commit(&f->out);
}

void pcm_destroy(DecodeSink* sink) {
  // Called after the movie is closed: its sound records are gone.
  auto* f = static_cast<PcmFile*>(sink->state);
  output_abandon(&f->out);
  delete[] f->buffer;
  delete f;
}

}  // namespace

bool make_pcm_sink(DecodeSink* out, uint32_t track_index, const char* path, bool as_wav) {
  auto* f = new (std::nothrow) PcmFile{};
  if (!f) return false;
  f->track_index = track_index;
  f->wav = as_wav;
  f->buffer = new (std::nothrow) uint8_t[kCaptureBytes];
  if (!f->buffer || !output_open(&f->out, path)) {
    delete[] f->buffer;
    delete f;
    return false;
  }
  *out = DecodeSink{f,          pcm_before_open, pcm_on_open,   pcm_on_frame,
                    pcm_finish, pcm_destroy,     pcm_set_muted, nullptr};
  return true;
}

bool select_pcm_tracks() {
  if (!vexo::set_sound_output(capture_opener)) {
    std::fprintf(stderr, "vexotool decode: cannot install the capture sound output\n");
    return false;
  }
  vexo::set_sound_tracks(uint32_t(g_track_ids.size()), g_track_ids.data());
  return true;
}

}  // namespace vexotool
