// Moving decoded audio through a track's PCM ring: decoding a frame's audio
// part into the ring (decode threads), handing ring data to the outputs
// (sound thread, or the caller in feed mode 1), and stopping and starting
// the outputs with the silent lead-in.
#pragma once

#include <cstdint>

namespace vexo {

struct Movie;
struct SoundOutput;

// Decodes played track slot's audio part (size bytes at part, inside the
// packet [packet, packet_end)) into its ring.
void decode_audio_part(Movie* m, uint32_t slot, const uint8_t* part, uint32_t size,
                       const uint8_t* packet, const uint8_t* packet_end);

// Hands ring data to every played track's output while it wants data.
void feed_sound(Movie* m);

// Stops (0) or starts (1) the outputs; 1 if any output now plays.
uint32_t set_tracks_playing(Movie* m, uint32_t on);

// Puts exactly preload_bytes of silence before the ring's unread data.
void refill_lead_in(SoundOutput* out);

// Empties a track's ring.
void ring_clear(SoundOutput* out);
// Leaves exactly bytes unread: the newest bytes held, after as much silence
// as they fall short by (bytes below ring_size - 16). Only while nothing
// decodes into the ring or feeds from it.
void ring_set_lead_in(SoundOutput* out, uint32_t bytes);

// Bytes between read and write in a track's ring.
uint32_t ring_held(const SoundOutput* out);

}  // namespace vexo
