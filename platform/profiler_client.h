// Loading the profiler client library (libtwlite.so) and attaching it to the
// engine's hooks; detaching, closing and unloading it at the end of the run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexo {

constexpr const char* PROFILER_LIBRARY_NAME = "libtwlite.so";
constexpr uint32_t PROFILER_PORT = 9180;
constexpr uint32_t PROFILER_BLOCK_BYTES = 8u << 20;
constexpr const char* PROFILER_MISMATCH_ERROR = "Mismatched Vexo/Tracewise versions.";

// Tries each path in turn with dlopen (a path without '/' is looked up on
// the library path). On success the client's context, made with settings,
// the port and a block from the engine allocator, is installed as the
// engine's profiler and 1 is returned. Messages go to stderr; a context
// that refuses this version sets the last-error text. Does nothing (and
// returns 0) while a client is attached.
uint32_t load_profiler_client(const char* const* paths, uint32_t count, const char* settings);

// Detaches the client, waits for reports in progress to end, closes the
// context (the client writes what it gathered), destroys it, frees its block
// and unloads the library. Nothing happens without a client.
void unload_profiler_client();

// The warning for a version other than the one linked with, as written to
// stderr (what: "The TwLite DLL is" or "Your application is compiled with
// TwLite.h").
void format_version_warning(char* out, size_t capacity, const char* what, const uint32_t have[4],
                            const uint32_t linked[4]);

// "<folder of the running executable>/libtwlite.so"; empty when the folder
// cannot be found.
void profiler_library_beside_executable(char* out, size_t capacity);

}  // namespace vexo
