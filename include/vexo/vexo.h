// Vexo: decoding library for VXO movies. Include this header alone; it
// brings in the whole public interface (namespace vexo). Link libvexo
// (vexo::vexo, pkg-config vexo) to decode; what needs SDL2 (present.h,
// sdl.h) is in libvexo-sdl (vexo::sdl, pkg-config vexo-sdl).
#pragma once

#include "vexo/movie.h"         // open, close, pre-open settings, last error, input providers
#include "vexo/playback.h"      // frame stepping, decode threads, changed rectangles
#include "vexo/copy.h"          // copy_to_buffer and the pixel formats
#include "vexo/sound.h"         // sound outputs and speaker routing
#include "vexo/stats.h"         // playback statistics
#include "vexo/inspect.h"       // read-only views: header values, track table, decoded planes
#include "vexo/present.h"       // presentation buffer, display mode, cursor (SDL windows)
#include "vexo/profiler.h"      // the optional profiler client
#include "vexo/sound_device.h"  // the audio device the sound back-ends play through
#include "vexo/sdl.h"           // the SDL audio device (libvexo-sdl)
#include "vexo/version.h"       // vexo_version
