// Shared by the profiler tests: a private temporary folder, reading back a
// written trace, and capturing what a call writes to stderr.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/profiler/json_reader.h"

namespace twlite_test {

// A fresh folder under $TMPDIR (or /tmp), removed with its files.
struct TempFolder {
  std::string path;
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string file(const char* name) const { return path + "/" + name; }
  std::vector<std::string> names() const;  // the folder's entries, sorted
};

std::string read_file(const std::string& path);

// The traceEvents of the trace at path; fails the test (and returns false)
// unless the file is valid JSON of that shape.
bool read_trace(const std::string& path, JsonValue* trace, std::vector<const JsonValue*>* events);

// Per thread id, checks that every "E" closes an open "B" and nothing stays
// open; an empty text when they balance, else what is wrong.
std::string unbalanced_zones(const std::vector<const JsonValue*>& events);

// What run writes to stderr.
std::string capture_stderr(const std::function<void()>& run);

}  // namespace twlite_test
