// Writing a context's records as a trace-event JSON file
// ({"traceEvents": [...]}) that trace viewers open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/twlite/trace_records.h"

namespace twlite {

// Appends text to out as a JSON string (with its quotes): quotes,
// backslashes and control characters escaped, invalid UTF-8 replaced by
// U+FFFD.
void append_json_string(std::string* out, const char* text);

// The whole trace of the context's records.
std::string trace_json(const TwlContext* context);

// Writes bytes to path: a regular file (or a new one) is replaced at once
// through a temporary file beside it and a rename; anything else (a device,
// a pipe, a symbolic link's target) is written through. 1 on success; on
// failure nothing is left behind and the reason goes to stderr.
uint32_t write_file_atomically(const char* path, const std::string& bytes);

}  // namespace twlite
