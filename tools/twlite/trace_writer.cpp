/*
 * Turns the records of a context into trace-event JSON and puts the result on disk. trace_json
 * walks the records in the order they were reserved and appends one or more event objects for each
 * known kind, while it follows the live memory from allocations and releases. The helpers that
 * begin an event leave its object open, so that the caller can add arguments and must close the
 * brace. write_file_atomically then takes the finished text and either replaces the target by a
 * rename or writes through it.
 */
#include "tools/twlite/trace_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

extern char* program_invocation_short_name;

namespace twlite {
namespace {

// Length of the valid UTF-8 sequence at s (1 to 4), or 0 if it is not one.
uint32_t utf8_sequence(const uint8_t* s) {
  const uint8_t b = s[0];
  uint32_t n;
  uint32_t code;
  if (b < 0x80) return 1;
  // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and
  // bytes above 0xF4 would pass U+10FFFF, so none of them may lead.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    code = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    code = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    code = b & 0x07;
  } else {
    return 0;
  }
  for (uint32_t i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;  // also stops at the terminator
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (s[i] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not text.
  if ((n == 3 && code < 0x800) || (n == 4 && code < 0x10000) || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return n;
}

void append_format(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_format(std::string* out, const char* format, ...) {
  char text[256];  // fixed wording and numbers only; names go through append_json_string
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the whole text would have had, so a longer text is cut to 255
  // characters, and a negative result appends nothing.
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0)
    out->append(text,
                static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
}

void append_pointer(std::string* out, uint64_t pointer) {
  // Written as a string because many JSON readers hold numbers as doubles, which are exact only up
  // to 2^53.
  append_format(out, "\"0x%" PRIx64 "\"", pointer);
}

// Starts one event object with the fields every event has.
void begin_event(std::string* out, const char* name, const char* category, char phase,
                 const TraceRecord& r, uint32_t pid) {
  // The comma comes first because the process_name object already stands before every event. The
  // brace opened here is closed by the caller.
  out->append(",\n{");
  if (name) {
    out->append("\"name\":");
    append_json_string(out, name);
    out->append(",");
  }
  if (category) append_format(out, "\"cat\":\"%s\",", category);
  // Timestamps are in microseconds, put together from integers so that no digit is lost: 5000042
  // ns becomes 5000.042, where %03u keeps the inner zero.
  append_format(out, "\"ph\":\"%c\",\"ts\":%" PRIu64 ".%03u,\"pid\":%u,\"tid\":%u", phase,
                r.time_ns / 1000, static_cast<uint32_t>(r.time_ns % 1000), pid, r.thread_id);
}

void append_instant(std::string* out, const char* name, const char* category, char scope,
                    const TraceRecord& r, uint32_t pid) {
  // The scope is 't' for a mark on its own thread or 'g' for one across the whole trace. The
  // object stays open, as after begin_event.
  begin_event(out, name, category, 'i', r, pid);
  append_format(out, ",\"s\":\"%c\"", scope);
}

void append_lock(std::string* out, const TraceRecord& r, uint32_t pid) {
  switch (r.b) {
    case TWL_LOCK_WAITING:  // the wait shows as a slice of its thread
      begin_event(out, r.text(), "lock", 'B', r, pid);
      break;
    case TWL_LOCK_WAIT_DONE:
      // An end event needs no name: it closes the slice opened last on the same thread.
      begin_event(out, nullptr, "lock", 'E', r, pid);
      break;
    default:
      append_instant(out, r.text(), "lock", 't', r, pid);
      break;
  }
  out->append(",\"args\":{\"lock\":");
  append_pointer(out, r.a);
  if (r.b == TWL_LOCK_NAME) out->append(",\"registered\":true");
  if (r.b == TWL_LOCK_TRY_FAILED) out->append(",\"outcome\":\"not taken\"");
  if (r.b == TWL_LOCK_TRYING) out->append(",\"outcome\":\"pending\"");
  out->append("}}");
}

void append_memory_counter(std::string* out, const TraceRecord& r, uint32_t pid, uint64_t live) {
  begin_event(out, "Vexo memory", "memory", 'C', r, pid);
  append_format(out, ",\"args\":{\"bytes\":%" PRIu64 "}}", live);
}

}  // namespace

void append_json_string(std::string* out, const char* text) {
  out->push_back('"');
  // Null is written as an empty string, so the output stays valid JSON.
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text ? text : "");
  while (*s) {
    const uint8_t b = *s;
    if (b == '"' || b == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(b));
      ++s;
    } else if (b < 0x20) {
      static const char names[] = "btnvfr";  // \b \t \n \v(not JSON) \f \r
      if (b >= 8 && b <= 13 && b != 11) {
        out->push_back('\\');
        out->push_back(names[b - 8]);
      } else {
        append_format(out, "\\u%04x", b);
      }
      ++s;
    } else {
      const uint32_t n = utf8_sequence(s);
      if (n) {
        out->append(reinterpret_cast<const char*>(s), n);
        s += n;
      } else {
        out->append("\xEF\xBF\xBD");
        // Only one byte is skipped, so reading resumes at the next possible start. A three-byte
        // character cut after two bytes gives two replacement marks.
        ++s;
      }
    }
  }
  out->push_back('"');
}

std::string trace_json(const TwlContext* context) {
  std::string out;
  out.reserve(1 << 20);
  const uint32_t pid = static_cast<uint32_t>(getpid());
  out.append("{\"traceEvents\":[\n");
  // Metadata, not a timed event. It is also the one object without a leading comma, so it must
  // stay first in the array.
  append_format(&out,
                "{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":%u,\"tid\":%u,\"args\":{\"name\":",
                pid, pid);
  append_json_string(&out, program_invocation_short_name);
  out.append("}}");

  // Live engine memory, followed from the allocations and releases.
  std::unordered_map<uint64_t, uint64_t> sizes;
  // Changes by the size of each allocation and known release: allocating 100 and 50 bytes, then
  // releasing the first, gives counters of 100, 150 and 50.
  uint64_t live = 0;
  for_each_record(context, [&](const TraceRecord& r) {
    switch (r.kind) {
      case RECORD_ZONE_BEGIN:
        begin_event(&out, r.text(), "zone", 'B', r, pid);
        out.append(",\"args\":{\"file\":");
        append_json_string(&out, r.file());
        append_format(&out, ",\"line\":%u}}", static_cast<uint32_t>(r.a));
        break;
      case RECORD_ZONE_END:
        begin_event(&out, nullptr, "zone", 'E', r, pid);
        out.append("}");
        break;
      case RECORD_EVENT:
        append_instant(&out, r.text(), "event", 't', r, pid);
        out.append("}");
        break;
      case RECORD_THREAD_NAME:
        append_format(
            &out,
            ",\n{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":%u,\"tid\":%u,\"args\":{\"name\":",
            pid, r.thread_id);
        append_json_string(&out, r.text());
        out.append("}}");
        break;
      case RECORD_LOCK:
        append_lock(&out, r, pid);
        break;
      case RECORD_PLOT: {
        double value;
        // The record carries the bits of the double in an integer field; copying them back
        // restores the value without a conversion.
        std::memcpy(&value, &r.a, sizeof value);
        if (!std::isfinite(value)) value = 0;  // JSON has no such numbers
        begin_event(&out, r.text(), "plot", 'C', r, pid);
        append_format(&out, ",\"args\":{\"value\":%.9g}}", value);
        break;
      }
      case RECORD_ALLOC:
        append_instant(&out, "Vexo alloc", "memory", 't', r, pid);
        out.append(",\"args\":{\"pointer\":");
        append_pointer(&out, r.a);
        append_format(&out, ",\"size\":%" PRIu64 ",\"file\":", r.b);
        append_json_string(&out, r.file());
        append_format(&out, ",\"line\":%u}}", r.c);
        // A release record holds just the pointer, so the size must be remembered here.
        sizes[r.a] = r.b;
        live += r.b;
        append_memory_counter(&out, r, pid, live);
        break;
      case RECORD_RELEASE: {
        append_instant(&out, "Vexo free", "memory", 't', r, pid);
        out.append(",\"args\":{\"pointer\":");
        append_pointer(&out, r.a);
        out.append("}}");
        auto known = sizes.find(r.a);
        // A pointer whose allocation is not in the trace still shows its free event, but leaves
        // the counter alone; otherwise live could wrap below zero.
        if (known != sizes.end()) {
          live -= known->second;
          sizes.erase(known);
          append_memory_counter(&out, r, pid, live);
        }
        break;
      }
      case RECORD_FRAME:
        append_instant(&out, "Frame", "frame", 'g', r, pid);
        out.append("}");
        break;
      default:
        break;
    }
  });
  append_format(
      &out,
      "\n],\"displayTimeUnit\":\"ms\",\"otherData\":{\"client\":\"TwLite " TWL_VERSION_TEXT
      "\",\"port\":%u,\"dropped_events\":%" PRIu64 "}}\n",
      context->port, context->dropped.load(std::memory_order_acquire));
  return out;
}

namespace {

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes, so the loop goes on from where it stopped. A signal
    // before any byte was taken is no failure.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The error comes as an argument because a close or unlink in between may change errno. The result
// is 0 so that callers can return it directly.
uint32_t report_failure(const char* path, int error) {
  std::fprintf(stderr, "TwLite: cannot write the trace %s: %s\n", path, std::strerror(error));
  return 0;
}

}  // namespace

uint32_t write_file_atomically(const char* path, const std::string& bytes) {
  struct stat st;
  // lstat looks at the link itself; a rename would replace the link and leave its target as it
  // was.
  if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    // A link may lead to a longer regular file, whose old tail would remain without O_TRUNC.
    const int fd = open(path, O_WRONLY | O_CLOEXEC | (S_ISLNK(st.st_mode) ? O_TRUNC : 0));
    if (fd < 0) return report_failure(path, errno);
    const bool written = write_all(fd, bytes);
    const int error = errno;
    close(fd);
    return written ? 1 : report_failure(path, error);
  }
  // An exclusive, unpredictable name beside the target, so that the rename
  // stays inside one file system.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != sizeof random)
      random ^= now_ns() * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(attempt);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%016" PRIx64, random);
    temporary = std::string(path) + suffix;
    // O_EXCL refuses a name that already exists, so no other file is overwritten. Only that
    // refusal leads to another attempt, with a new name; other errors end the loop.
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return report_failure(path, errno);
  bool written = write_all(fd, bytes);
  int error = errno;
  // close can report a write error that came late, so its result counts before the rename puts the
  // file in place.
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && rename(temporary.c_str(), path) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    // The target has not been touched at this point; only the temporary file has to go.
    unlink(temporary.c_str());
    return report_failure(path, error);
  }
  return 1;
}

}  // namespace twlite
