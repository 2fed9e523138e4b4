// Part of the public interface; include <vexo/vexo.h>.
//
// Sound outputs: the record through which the engine plays one audio track,
// the function that installs a back-end, and the three back-ends.
#pragma once

#include <cstdint>

#include "vexo/export.h"

namespace vexo VEXO_API_NS {

struct MovieHandle;
struct AudioDecoder;
struct SoundOutput;

// SoundOutput::clock_speed of an output that plays at its nominal rate
// (16.16 fixed point).
constexpr uint32_t CLOCK_SPEED_ONE = 65536;

// 32-bit words of back-end state inside every SoundOutput.
constexpr uint32_t SOUND_PRIVATE_WORDS = 65;

// The record of one played track. The engine owns the ring fields and the
// fields it documents; a back-end's track open function clears the whole
// record and fills its own fields, its private state and the operations.
struct SoundOutput {
  // Decoded-PCM ring and decoder (engine).
  uint8_t* write;  // where the next decoded byte goes
  uint32_t decoder_size;
  uint32_t ring_size;  // ring bytes + 16
  uint8_t* ring_start;
  uint8_t* ring_end;
  AudioDecoder* decoder;  // null if it could not be set up
  uint8_t* read;          // next byte for the output
  uint32_t file_rate;

  // Output format and behaviour (back-end).
  uint32_t rate;           // Hz
  uint32_t bits;           // 8 or 16
  uint32_t channels;       // 1 or 2
  uint32_t min_feed;       // 16-bit ring bytes that fill one device buffer
  uint32_t block_mask;     // 0: the engine uses 0xFFFFFFFF
  uint32_t output_active;  // device or voice open and may play
  int32_t latency_ms;
  uint32_t clock_speed;      // 16.16, nominal / consumed rate; 0 means CLOCK_SPEED_ONE
  uint32_t device_channels;  // channels of the device, which bound the speakers of
                             // apply_speaker_matrix; 0: not known

  // Engine.
  uint32_t last_sync_frame;
  uint32_t reserved;
  uint32_t preload_bytes;
  uint32_t feed_mode;  // 0: fed by the sound thread

  uint32_t underrun;  // set by the output when it ran dry, cleared by the engine
  uint32_t is_8bit;   // engine: converts 16-bit ring data while feeding

  // Back-end state.
  alignas(8) uint32_t private_area[SOUND_PRIVATE_WORDS];

  // Operations; the record is always the first argument. A slot may be null.
  uint32_t (*wants_data)(SoundOutput* out);
  uint32_t (*get_buffer)(SoundOutput* out, void** buffer, uint32_t* size);
  uint32_t (*commit)(SoundOutput* out, uint32_t bytes);
  void (*set_output_volume)(SoundOutput* out, uint32_t volume);  // 0..65536
  void (*set_output_pan)(SoundOutput* out, uint32_t pan);      // 0 left, 32767 centre, 65536 right
  uint32_t (*pause_output)(SoundOutput* out, uint32_t pause);  // new paused state
  uint32_t (*set_playing)(SoundOutput* out, uint32_t on);      // 1 if now active
  void (*close_output)(SoundOutput* out);
  // 16 levels at speaker * channels + channel.
  void (*apply_speaker_matrix)(SoundOutput* out, const float* levels, uint32_t speakers);
};

// Opens one played track on record out: nonzero on success. Called under the
// engine's global sound lock.
using TrackOpenFunction = uint32_t (*)(SoundOutput* out, uint32_t rate, uint32_t bits,
                                       uint32_t channels, uint32_t open_flags, MovieHandle* movie);

// Installs a back-end. device is 0 (the back-end makes and owns its device) or
// a device object the host owns. Null when the back-end cannot work.
using SoundOutputOpener = TrackOpenFunction (*)(uintptr_t device);

// The three back-ends: wave-out buffers, a looping ring buffer, and voices.
TrackOpenFunction open_waveout_output(uintptr_t device);
TrackOpenFunction open_dsound_output(uintptr_t device);
TrackOpenFunction open_xaudio2_output(uintptr_t device);

// The back-end for the player's /Z choice: 1 wave-out, 2 voices, any other
// value the ring; name (if not null) gets its short name ("waveout",
// "xaudio2", "dsound").
SoundOutputOpener sound_output_for_choice(uint32_t choice, const char** name);

// Installs the back-end that opens the tracks of movies opened from now on:
// 1 if it provided a track open function. Refused (0) while tracks opened
// through another back-end are still open.
uint32_t set_sound_output(SoundOutputOpener opener);

// Routes the played track with track_id to speakers: the first count entries
// of speakers (speaker numbers, null for the default layout) play at full
// volume. Only for outputs that route to speakers.
void set_speaker_volumes(MovieHandle* movie, uint32_t track_id, const uint32_t* speakers,
                         uint32_t count);

}  // namespace VEXO_API_NS
