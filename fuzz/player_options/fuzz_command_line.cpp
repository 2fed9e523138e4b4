// Arbitrary text as the player's command line: parsing, the help decision and
// taking every name must end, stay inside the text and never grow it, except
// by the stored part that /! appends.
#include <cstdint>
#include <cstring>
#include <string>

#include "tools/doredode/command_line.h"
#include "tools/doredode/options.h"

namespace {

constexpr const char* STORED = "/L3 \"stored name\" /-";

void read_stored(void*, char* out, uint32_t capacity) {
  std::strncpy(out, STORED, capacity - 1);
  out[capacity - 1] = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool saver = size && (data[0] & 1);
  const std::string line(reinterpret_cast<const char*>(data), size);
  doredode::ParseContext context{saver, 1920, 1080, read_stored, nullptr};
  doredode::ParsedCommandLine parsed;
  doredode::parse_command_line(line, context, &parsed);
  if (parsed.names.size() > line.size() + 1 + std::strlen(STORED)) __builtin_trap();
  if (parsed.options.track_count > doredode::MAX_TRACKS) __builtin_trap();
  doredode::needs_help(parsed);
  std::string list = parsed.names;
  doredode::trim_spaces(list);
  while (!list.empty()) {
    const size_t before = list.size();
    std::string name;
    doredode::next_name(list, &name);
    if (list.size() >= before || name.size() > before) __builtin_trap();
    doredode::has_extension(name);
  }
  return 0;
}
