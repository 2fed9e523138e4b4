// Vexo: decoding library for VXO movies. Include this header alone; it
// brings in the whole public interface (namespace vexo).
#pragma once

#include "vexo/movie.h"     // open, close, pre-open settings, last error, input providers
#include "vexo/playback.h"  // frame stepping, decode threads, changed rectangles
#include "vexo/copy.h"      // copy_to_buffer and the pixel formats
#include "vexo/sound.h"     // sound outputs and speaker routing
#include "vexo/stats.h"     // playback statistics
#include "vexo/present.h"   // presentation buffer, display mode, cursor (SDL windows)
