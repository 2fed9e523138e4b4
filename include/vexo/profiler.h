// Part of the public interface; include <vexo/vexo.h>.
//
// The optional profiler client. Without it every report of the engine is
// skipped and nothing else changes.
#pragma once

#include <cstdint>

#include "vexo/export.h"

namespace vexo VEXO_API_NS {

// Loads libtwlite.so from the running program's folder, else by name from
// the library path, and attaches it with settings (for our client, the name
// of the trace file to write). 1 when attached; 0 otherwise, with the reason
// on stderr, or in the last-error text when the client refuses this version.
uint32_t start_profiler_client(const char* settings);

// Marks the end of one shown frame in the profile.
void mark_profiler_frame();

// Detaches the client, lets it write what it gathered, and unloads it.
void stop_profiler_client();

}  // namespace VEXO_API_NS
