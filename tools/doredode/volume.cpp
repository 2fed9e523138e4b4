/*
 * Keeps one volume level and mute flag for the player and converts them to the scale of the sound
 * back-end in use. User changes go to the open movie at once, while keep_volume compares the movie
 * pointer with the last one served, so repeated calls cost little.
 */
#include "tools/doredode/volume.h"

#include <cstring>

#include "tools/doredode/player_state.h"

namespace doredode {

namespace {

VolumeState g_volume{VOLUME_STEPS, 0, nullptr};

// The value each back-end's set_output_volume takes as unity gain: the ring
// caps its volume at 32767, the voices scale by 1/32768, wave-out by 1/65536.
struct BackendScale {
  const char* name;
  uint32_t full_scale;
};
constexpr BackendScale kScales[] = {{"dsound", 32767}, {"waveout", 65536}, {"xaudio2", 32768}};

void apply(vexo::MovieHandle* movie) {
  g_volume.applied_to = movie;
  if (!movie) return;
  const uint32_t value =
      volume_value(g_volume.level, g_volume.muted, full_scale_for(player().options.sound_output));
  // Tracks are asked for by index until none comes back; those without a volume slot are passed
  // over.
  for (uint32_t k = 0;; ++k) {
    vexo::SoundOutput* out = vexo::get_played_track(movie, k, nullptr);
    if (!out) break;
    if (out->set_output_volume) out->set_output_volume(out, value);
  }
}

}  // namespace

uint32_t full_scale_for(int32_t sound_output) {
  const char* name = nullptr;
  vexo::sound_output_for_choice(uint32_t(sound_output), &name);
  for (const BackendScale& s : kScales)
    if (name && !std::strcmp(name, s.name)) return s.full_scale;
  // A missing or unlisted back-end name gets the wave-out scale.
  return 65536;
}

uint32_t volume_value(uint32_t level, uint32_t muted, uint32_t full_scale) {
  if (muted) return 0;
  if (level > VOLUME_STEPS) level = VOLUME_STEPS;
  // Rounds down: level 7 on a scale of 32767 gives 22936. The 64-bit product cannot overflow.
  return uint32_t(uint64_t(full_scale) * level / VOLUME_STEPS);
}

void step_volume(vexo::MovieHandle* movie, int32_t steps) {
  int32_t level = int32_t(g_volume.level) + steps;
  if (level < 0) level = 0;
  if (level > int32_t(VOLUME_STEPS)) level = int32_t(VOLUME_STEPS);
  g_volume.level = uint32_t(level);
  g_volume.muted = 0;
  apply(movie);
}

void toggle_mute(vexo::MovieHandle* movie) {
  // The level is left alone, so unmuting returns to it.
  g_volume.muted ^= 1;
  apply(movie);
}

void keep_volume(vexo::MovieHandle* movie) {
  if (movie == g_volume.applied_to) return;
  if (g_volume.level == VOLUME_STEPS && !g_volume.muted) {
    g_volume.applied_to = movie;  // untouched: the back-end's own start level stands
    return;
  }
  apply(movie);
}

void forget_volume_movie() { g_volume.applied_to = nullptr; }

const VolumeState& volume_state() { return g_volume; }

}  // namespace doredode
