#include "tools/doredode/extra_keys.h"

#include "tools/doredode/fullscreen.h"
#include "tools/doredode/playback.h"
#include "tools/doredode/saver_mode.h"
#include "tools/doredode/volume.h"

namespace doredode {

namespace {

bool seeking_allowed(const PlayerState& p) {
  return extra_keys_active(p) && p.movie && !(p.options.disabled_controls & CONTROL_SKIP);
}

void seek_by(int32_t delta_ms) {
  PlayerState& p = player();
  if (!seeking_allowed(p)) return;
  const vexo::MovieHandle* m = p.movie;
  seek_player_to(
      seek_target(shown_frame(), delta_ms, m->frame_count, m->rate_dividend, m->rate_divider));
}

}  // namespace

bool extra_keys_active(const PlayerState& p) {
  return !p.logo_showing && p.saver_mode == SAVER_NONE && !p.quitting;
}

uint32_t seek_target(uint32_t shown, int32_t delta_ms, uint32_t frame_count, uint32_t dividend,
                     uint32_t divider) {
  if (frame_count == 0) return 1;
  const uint64_t magnitude = uint64_t(delta_ms < 0 ? -int64_t(delta_ms) : int64_t(delta_ms));
  // A movie played as fast as it decodes has no rate: one frame a step.
  uint64_t frames = divider ? magnitude * dividend / (1000ull * divider) : 0;
  if (frames == 0 && magnitude != 0) frames = 1;
  int64_t target = int64_t(shown) + (delta_ms < 0 ? -int64_t(frames) : int64_t(frames));
  if (target < 1) target = 1;
  if (target > int64_t(frame_count)) target = frame_count;
  return uint32_t(target);
}

void handle_extra_key(SDL_Keycode key) {
  switch (key) {
    case SDLK_LEFT:
      seek_by(-SEEK_SHORT_MS);
      break;
    case SDLK_RIGHT:
      seek_by(SEEK_SHORT_MS);
      break;
    case SDLK_DOWN:
      seek_by(-SEEK_LONG_MS);
      break;
    case SDLK_UP:
      seek_by(SEEK_LONG_MS);
      break;
    case SDLK_HOME:
      if (seeking_allowed(player())) seek_player_to(1);
      break;
    default:
      break;
  }
}

bool handle_extra_char(uint32_t c) {
  PlayerState& p = player();
  const bool active = extra_keys_active(p);
  switch (c) {
    case 'f':
    case 'F':
      if (active) toggle_fullscreen();
      return true;
    case 'm':
    case 'M':
      if (active) toggle_mute(p.movie);
      return true;
    case '9':
      if (active) step_volume(p.movie, -1);
      return true;
    case '0':
      if (active) step_volume(p.movie, 1);
      return true;
    default:
      return false;
  }
}

void handle_wheel(int32_t notches) {
  // One seek per event however far the wheel turned, so a fast spin cannot
  // queue a long series of decodes.
  if (notches > 0) seek_by(SEEK_WHEEL_MS);
  if (notches < 0) seek_by(-SEEK_WHEEL_MS);
}

void handle_click(uint32_t clicks) {
  if (clicks == 2 && extra_keys_active(player())) toggle_fullscreen();
}

}  // namespace doredode
