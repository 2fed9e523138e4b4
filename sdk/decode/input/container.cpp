/*
 * Turns container bytes into checked numbers: the header's fields, the frame index and the parts
 * of one packet. The checks build on each other: check_header refuses a frame count of zero, by
 * which check_index may divide, and count_complete_frames relies on the order that check_index
 * proves. split_frame_packet then follows the size words inside a packet, handing audio to the
 * sink and returning what is left as video.
 */
#include "sdk/decode/input/container.h"

#include <cstdio>

#include <vexo/movie.h>

namespace vexo {

ContainerHeader parse_header(const uint8_t* b) {
  ContainerHeader h;
  // The order of this list is the file layout: entry i is read from byte 4 * i, so the 11 fields
  // fill exactly the 44 header bytes. Moving an entry changes which word it receives.
  uint32_t* fields[] = {&h.signature,
                        &h.file_size_minus_8,
                        &h.frame_count,
                        &h.largest_frame_size,
                        &h.index_capacity,
                        &h.width,
                        &h.height,
                        &h.frame_rate_dividend,
                        &h.frame_rate_divider,
                        &h.video_flags,
                        &h.audio_track_count};
  for (uint32_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i)
    *fields[i] = load_u32le(b + 4 * i);
  return h;
}

static bool accepted_signature(uint32_t s) {
  return s == signature_word('f') || s == signature_word('g') || s == signature_word('h') ||
         s == signature_word('i');
}

const char* check_header(const ContainerHeader& h, bool read_error) {
  // The read error is tested first, since after a short read the fields may not hold file data.
  if (read_error || !accepted_signature(h.signature)) return "Not a Vexo file.";
  if (h.frame_count == 0) return "The file doesn't contain any compressed frames yet.";
  // The table-size product cannot wrap: (256 + 1) × 1,000,000 × 4 < 2^32 once
  // the two limits before it hold.
  bool ok = h.index_capacity >= h.frame_count && h.index_capacity <= MAX_INDEX_CAPACITY &&
            h.largest_frame_size <= h.file_size_minus_8 &&
            h.audio_track_count <= MAX_AUDIO_TRACKS &&
            (h.audio_track_count + 1) * h.index_capacity * 4 <= h.file_size_minus_8 &&
            h.width <= MAX_PICTURE_SIDE && h.height <= MAX_PICTURE_SIDE &&
            h.frame_rate_dividend != 0 && h.frame_rate_divider != 0;
  return ok ? nullptr : "The file has a corrupt header.";
}

const char* check_picture_area(const ContainerHeader& h, uint64_t limit) {
  uint64_t area = static_cast<uint64_t>(h.width) * h.height;
  if (limit == 0 || area <= limit) return nullptr;
  // Kept until the next refusal; open copies it into the last-error text.
  static thread_local char text[128];
  std::snprintf(text, sizeof text, "Picture too large: %ux%u exceeds the limit of %llu pixels.",
                h.width, h.height, static_cast<unsigned long long>(limit));
  return text;
}

uint32_t revision_open_flags(uint32_t signature) {
  // The signature is read little-endian, so the fourth character, the revision letter, is the top
  // byte.
  switch (signature >> 24) {
    case 'f':
    case 'g':
      return OPEN_REVISION_PRE_H | OPEN_REVISION_PRE_I;
    case 'h':
      return OPEN_REVISION_PRE_I;
    default:
      return 0;
  }
}

uint32_t rounded_frame_rate(uint32_t dividend, uint32_t divider) {
  if (divider == 0) return 1;
  // 64-bit sum: a dividend near 2^32 must not wrap to a tiny rate.
  uint64_t r = (static_cast<uint64_t>(dividend) + divider / 2) / divider;
  // A rate below one half rounds to 0, as 1 / 5 does: (1 + 2) / 5 = 0. It is raised to 1 so that
  // the one-second window in check_index spans at least one frame.
  if (r == 0) r = 1;
  return r > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(r);
}

bool check_index(const uint32_t* index, uint32_t frame_count, uint32_t dividend, uint32_t divider,
                 uint32_t* highest_rate, uint32_t* highest_rate_frame) {
  const uint32_t f = frame_count;
  const uint32_t r = rounded_frame_rate(dividend, divider);
  // Window starts run below w, which keeps index[j + r] inside the table: with 100 frames at rate
  // 30, w is 70 and the last entry read that way is index[99].
  const uint32_t w = f > r ? f - r : 0;
  uint32_t best = 0, best_j = 0;
  for (uint32_t j = 0; j < w; ++j) {
    if (index[j] >= index[j + 1]) return false;
    // Entries between j and j + r may not be checked yet, so d can wrap on a bad index. That
    // disorder makes one of the two loops return false, and the results are written only on
    // success.
    uint32_t d = index[j + r] - index[j];
    if (d > best) {
      best = d;
      best_j = j;
    }
  }
  for (uint32_t j = w; j < f; ++j)
    if (index[j] >= index[j + 1]) return false;
  if (w == 0 || best == 0) {
    // Averaged over the whole movie. Only absurd headers (huge file, few
    // frames, enormous frame rate) exceed 32 bits: saturate those.
    uint64_t rate = static_cast<uint64_t>(index[f] - index[0]) * r / f;
    // A movie of 20 frames at rate 30 holding 1,000,000 bytes gives 1,500,000 bytes per second.
    best = rate > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(rate);
    best_j = 0;
  }
  *highest_rate = best;
  *highest_rate_frame = best_j;
  return true;
}

uint32_t count_complete_frames(const uint32_t* index, uint32_t frame_count, uint64_t data_end,
                               uint32_t* largest) {
  uint32_t biggest = 0;
  uint32_t n = 0;
  while (n < frame_count) {
    // Bit 0 is not part of the offset: entries 1001 and 2000 bound a frame of 1000 bytes starting
    // at 1000. Increasing entries stay in order after masking, so end - start cannot wrap.
    uint32_t start = index[n] & ~1u, end = index[n + 1] & ~1u;
    // A frame ending exactly at data_end still counts. Offsets never decrease, so no later frame
    // could fit once one does not.
    if (end > data_end) break;
    if (end - start > biggest) biggest = end - start;
    ++n;
  }
  *largest = biggest;
  return n;
}

PacketVideo split_frame_packet(const uint8_t* packet, uint32_t size, uint32_t track_count,
                               const uint32_t* played_tracks, uint32_t played_count,
                               AudioPartSink sink, void* context) {
  // Offsets from the packet start in 64 bits: no size word or part may be
  // read past the packet, and no sum may wrap.
  uint64_t c = 0;
  for (uint32_t i = 0; i < track_count; ++i) {
    if (c + 4 > size) return {nullptr, nullptr};
    uint32_t n = load_u32le(packet + c);
    if (c + 4 + n > size) return {nullptr, nullptr};
    if (sink && n != 0) {
      // A track selected twice has two outputs; each gets the part.
      for (uint32_t k = 0; k < played_count; ++k)
        if (played_tracks[k] == i) sink(context, k, packet + c + 4, n);
    }
    c += 4 + static_cast<uint64_t>(n);
  }
  // With two tracks of 8 and 0 bytes in a 100-byte packet, c goes 0, 12, 16 and the video is the
  // last 84 bytes; an empty part still has its size word. If c equals size, the video part is
  // empty but not null. Parts handed over before a bad one are not taken back.
  return {packet + c, packet + size};
}

}  // namespace vexo
