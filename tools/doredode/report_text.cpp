/*
 * Turns playback counters into report text in buffers the caller supplies, using integer
 * arithmetic throughout and keeping no state between calls. Figures with one decimal are first
 * scaled to whole tenths, then split at the point when printed. The live line does its own scaling
 * in place, while the summary goes through the shared helpers, builds its derived figures as small
 * strings and joins them in one final format. Quotients are rounded down, except the ring share of
 * the live line, which is rounded to the nearest percent.
 */
#include "tools/doredode/report_text.h"

#include <cinttypes>
#include <cstdio>

namespace doredode {

// Kept by hand: nothing ties this text to the format string in format_stats_line, so a wider line
// there needs a wider sample here.
const char* const STATS_SAMPLE_LINE =
    "Fre: 2000, FPS: 100.0, Buf: 100%, Vid: 55%, Aud: 55%, Blit: 55%, Read: 55%, Back: 55%, "
    "Rate: 1000000";

namespace {

// Every figure of both reports is printed as the 32-bit signed value of its
// bits, as the statistics records hold them.
int32_t as_int(uint32_t v) { return int32_t(v); }

// A quotient with a zero divider counted as 1, so that no input divides by 0.
uint32_t divide(uint64_t dividend, uint32_t divider) {
  return uint32_t(dividend / (divider ? divider : 1));
}

// Per mille of total, as tenths of a percent.
void per_mille(uint32_t part, uint32_t total, char* out, size_t capacity) {
  // The product is formed in 64 bits because part * 1000 would wrap 32 bits once part passes
  // 4294967 ms, about 71 minutes. A part of 250 in a total of 1000 gives 250, printed as "25.0".
  format_tenths(as_int(divide(uint64_t(part) * 1000, total)), out, capacity);
}

const char* plural(uint32_t n) { return n == 1 ? "" : "s"; }

}  // namespace

void format_tenths(int32_t value, char* out, size_t capacity) {
  // A value of 299 prints as "29.9" and 5 as "0.5".
  std::snprintf(out, capacity, "%i.%01i", value / 10, value % 10);
}

// Shows at most the two largest units and drops the rest without rounding, so 3659999 ms is "1
// hour 0 minutes". Hours are the top unit and are not carried into days.
void format_duration(uint32_t ms, char* out, size_t capacity) {
  if (ms < 1000) {
    std::snprintf(out, capacity, "%" PRIu32 " millisecond%s", ms, plural(ms));
  } else if (ms < 60000) {
    const uint32_t s = ms / 1000;
    std::snprintf(out, capacity, "%" PRIu32 " second%s", s, plural(s));
  } else if (ms < 3600000) {
    // For 125999 ms, m is 2 and the remaining 5999 ms give s = 5.
    const uint32_t m = ms / 60000, s = (ms % 60000) / 1000;
    std::snprintf(out, capacity, "%" PRIu32 " minute%s %" PRIu32 " second%s", m, plural(m), s,
                  plural(s));
  } else {
    const uint32_t h = ms / 3600000, m = (ms % 3600000) / 60000;
    std::snprintf(out, capacity, "%" PRIu32 " hour%s %" PRIu32 " minute%s", h, plural(h), m,
                  plural(m));
  }
}

void format_stats_line(const vexo::RealtimeStats& s, char* out, size_t capacity) {
  // A window of 0 ms counts as 1, which keeps the divisions below defined.
  const uint32_t w = s.window_ms ? s.window_ms : 1;
  // Frames per second in tenths: 1000 for milliseconds times 10 for the decimal. 30 frames in 1001
  // ms give 299, shown as 29.9.
  const uint32_t fps10 = uint32_t(uint64_t(s.window_frames) * 10000 / w);
  // The rounded share of the read-ahead ring in use; an empty ring of size 0 is full.
  const uint32_t buf = (((s.buffered + 1) * 1000) / (s.target_fill + 1) + 5) / 10;
  // 32-bit products: a window holds about a second, far from wrapping.
  const uint32_t vid = s.video_ms * 100 / w;
  const uint32_t aud = s.audio_ms * 100 / w;
  const uint32_t blit = s.idle_ms * 100 / w;
  // Read joins two counters that format_summary prints as separate percentages.
  const uint32_t read = (s.frame_read_ms + s.idle_background_ms) * 100 / w;
  const uint32_t back = s.busy_background_ms * 100 / w;
  std::snprintf(out, capacity,
                "Fr: %i, FPS: %i.%0i, Buf: %i%%, Vid: %i%%, Aud: %i%%, Blit: %i%%, Read: %i%%, "
                "Back: %i%%, Rate: %i",
                as_int(s.last_frame), as_int(fps10 / 10), as_int(fps10 % 10), as_int(buf),
                as_int(vid), as_int(aud), as_int(blit), as_int(read), as_int(back),
                as_int(s.data_rate));
}

bool format_summary(const vexo::PlaybackSummary& s, const SummaryDisplay& display, char* out,
                    size_t capacity) {
  // make_summary passes this false on, and shut_down then shows no box.
  if (s.frames_played == 0) return false;
  char file_rate[24], rate_played[40], rate_obtained[24];
  char video[24], audio[24], blit[24], read[24], read_idle[24], read_back[24];
  char total_time[48], open_time[48], slowest_rate[24], second_line[96];

  format_tenths(as_int(divide(uint64_t(s.stored_rate_dividend) * 10, s.stored_rate_divider)),
                file_rate, sizeof file_rate);
  // A zero in either half is put into words here, since divide would take a zero divider as 1 and
  // print the dividend itself as a rate.
  if (s.rate_dividend == 0 || s.rate_divider == 0) {
    std::snprintf(rate_played, sizeof rate_played, "As fast as possible");
  } else {
    char tenths[24];
    format_tenths(as_int(divide(uint64_t(s.rate_dividend) * 10, s.rate_divider)), tenths,
                  sizeof tenths);
    std::snprintf(rate_played, sizeof rate_played, "%s frames/sec", tenths);
  }
  format_tenths(as_int(divide(uint64_t(s.frames_played) * 10000, s.total_ms)), rate_obtained,
                sizeof rate_obtained);
  per_mille(s.video_ms, s.total_ms, video, sizeof video);
  per_mille(s.audio_ms, s.total_ms, audio, sizeof audio);
  per_mille(s.idle_ms, s.total_ms, blit, sizeof blit);
  per_mille(s.frame_read_ms, s.total_ms, read, sizeof read);
  per_mille(s.idle_background_ms, s.total_ms, read_idle, sizeof read_idle);
  per_mille(s.busy_background_ms, s.total_ms, read_back, sizeof read_back);
  format_duration(s.total_ms, total_time, sizeof total_time);
  format_duration(s.open_ms, open_time, sizeof open_time);
  // The rate at which every frame would take as long as the slowest one: 40 ms gives 250, shown as
  // "25.0". A time of 0 counts as 1 ms and gives "1000.0".
  format_tenths(as_int(divide(10000, s.slowest_ms)), slowest_rate, sizeof slowest_rate);
  // The line stays empty unless a second frame was played. It carries its own line break, so the
  // format below leaves exactly one blank line after this block in both cases.
  second_line[0] = 0;
  if (s.frames_played > 1) {
    char rate[24];
    format_tenths(as_int(divide(10000, s.second_slowest_ms)), rate, sizeof rate);
    std::snprintf(second_line, sizeof second_line, "Second slowest frame: %i (%s frames/sec)\n",
                  as_int(s.second_slowest_frame), rate);
  }

  // Arguments are matched to the format by position alone, so a new report line needs its
  // conversion and its argument added at the same place in both lists. Text beyond capacity is cut
  // off, and the result is still true.
  std::snprintf(
      out, capacity,
      "Video: %i x %i at %s frames/sec\nTotal frames: %i\n\nTotal frames played: %i\n"
      "Frame rate played: %s\nFrame rate obtained: %s frames/sec\nSkipped frames: %i\n"
      "Skipped blits: %i\nSound skips: %i\n\nPercentage spent decompressing video: %s\n"
      "Percentage spent decompressing audio: %s\nPercentage spent blitting: %s\n"
      "Percentage spent reading: %s\nPercentage spent reading while idle: %s\n"
      "Percentage spent reading in background: %s\nSpeed of playback device: %i bytes/sec\n\n"
      "Total playback time: %s\nTotal open time: %s\nSlowest frame: %i (%s frames/sec)\n%s\n"
      "Average data rate: %i\nAverage frame size: %i\nPeak data rate: %i bytes/sec (frame: %i)\n\n"
      "Total memory used: %i\nTotal input memory: %i\nHighest input memory used: %i\n\n"
      "Blitting style: %s\nVideo mode: %i x %i at %i bits\n",
      as_int(s.width), as_int(s.height), file_rate, as_int(s.frame_count), as_int(s.frames_played),
      rate_played, rate_obtained, as_int(s.dropped_frames), as_int(s.skipped_frames),
      as_int(s.sound_resync_count), video, audio, blit, read, read_idle, read_back,
      as_int(s.read_rate), total_time, open_time, as_int(s.slowest_frame), slowest_rate,
      second_line, as_int(s.average_rate), as_int(s.average_frame_size), as_int(s.highest_rate),
      as_int(s.highest_rate_frame), as_int(s.memory_allocated), as_int(s.ring_size),
      as_int(s.max_buffered), display.blit_style_name, as_int(display.screen_width),
      as_int(display.screen_height), as_int(display.screen_depth));
  return true;
}

}  // namespace doredode
