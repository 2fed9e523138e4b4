/*
 * Keeps one process-wide message in a fixed buffer, with writes and the is-set test serialised by
 * a mutex; text past 254 characters is cut off, and a null pointer leaves the message empty.
 */
#include "sdk/decode/playback/last_error.h"

#include <mutex>

#include <vexo/movie.h>

namespace vexo {
namespace {

char g_text[LAST_ERROR_BYTES];
std::mutex g_text_mutex;  // opens on several threads may report at once

}  // namespace

void set_last_error(const char* text) {
  std::lock_guard<std::mutex> guard(g_text_mutex);
  unsigned n = 0;
  if (text)
    for (; n < LAST_ERROR_MAX_CHARS && text[n]; ++n) g_text[n] = text[n];
  g_text[n] = 0;
}

void clear_last_error() { set_last_error(""); }

bool last_error_is_set() {
  std::lock_guard<std::mutex> guard(g_text_mutex);
  return g_text[0] != 0;
}

const char* get_last_error() { return g_text; }

}  // namespace vexo
