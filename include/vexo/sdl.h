// Part of the public interface of libvexo-sdl (CMake vexo::sdl, pkg-config
// vexo-sdl); include <vexo/vexo.h>.
//
// libvexo-sdl holds what needs SDL2: the presentation buffer (vexo/present.h)
// and the SDL audio device that the sound back-ends play through. Loading the
// library installs that device when no other is installed, so a program that
// presents through it has sound without a call. A linker that drops
// libraries nothing is called from (--as-needed, the default of many
// toolchains) drops libvexo-sdl from a program that only wants its sound:
// such a program calls use_sdl_audio_device.
#pragma once

#include "vexo/export.h"

namespace vexo VEXO_API_NS {

// Installs the SDL audio device in place of whatever is installed. Settings
// read when the device opens: VEXO_AUDIO_RATE (default 44100) and
// VEXO_AUDIO_CHANNELS (default 2, at most 8); the SDL audio driver is SDL's
// own choice (SDL_AUDIODRIVER).
void use_sdl_audio_device();

}  // namespace VEXO_API_NS
