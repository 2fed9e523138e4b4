// The VXO container: fixed header, audio track table, frame index, and the
// layout of one frame packet (audio parts for every track, then video).
#pragma once

#include <cstdint>
#include <cstring>

namespace vexo {

constexpr uint32_t HEADER_BYTES = 44;
constexpr uint32_t MAX_INDEX_CAPACITY = 1000000;
constexpr uint32_t MAX_AUDIO_TRACKS = 256;
constexpr uint32_t MAX_PICTURE_SIDE = 32767;

// Signature words as read little-endian: "VXOf" .. "VXOi".
constexpr uint32_t signature_word(char revision) {
  return 'V' | ('X' << 8) | ('O' << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(revision)) << 24);
}

inline uint32_t load_u32le(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // little-endian host
}

inline void store_u32le(void* p, uint32_t v) { std::memcpy(p, &v, 4); }

struct ContainerHeader {
  uint32_t signature;  // "VXO" and the revision letter
  uint32_t file_size_minus_8;
  uint32_t frame_count;
  uint32_t largest_frame_size;
  uint32_t index_capacity;
  uint32_t width;
  uint32_t height;
  uint32_t frame_rate_dividend;
  uint32_t frame_rate_divider;
  uint32_t video_flags;
  uint32_t audio_track_count;
};

// Track i of the file, gathered from the three parallel arrays.
struct AudioTrackInfo {
  uint32_t audio_buffer_bytes;
  uint32_t rate_and_flags;
  uint32_t track_id;
};

ContainerHeader parse_header(const uint8_t* bytes);  // HEADER_BYTES bytes

// The engine's text for the first failing check, or null when the header is
// acceptable. read_error: the 44 bytes could not all be read.
const char* check_header(const ContainerHeader& header, bool read_error);

// The refusal text for a picture of more than limit pixels (stored width
// times height), or null when it fits or limit is 0.
const char* check_picture_area(const ContainerHeader& header, uint64_t limit);

// OPEN_REVISION_PRE_H / OPEN_REVISION_PRE_I for an accepted signature.
uint32_t revision_open_flags(uint32_t signature);

// Bytes of the track table and index after the header: 4 × (3T + E) + 4.
inline uint64_t table_bytes(const ContainerHeader& h) {
  return 4ull * (3ull * h.audio_track_count + h.index_capacity) + 4;
}

// Frames per second rounded to the nearest integer, at least 1.
uint32_t rounded_frame_rate(uint32_t dividend, uint32_t divider);

// Checks that the first frame_count + 1 raw index entries strictly increase
// and finds the highest one-second data rate and the frame (from 0) where it
// starts. False for a bad index.
bool check_index(const uint32_t* index, uint32_t frame_count, uint32_t dividend, uint32_t divider,
                 uint32_t* highest_rate, uint32_t* highest_rate_frame);

// Frames whose bytes all lie before data_end (a file offset), counted from
// frame 1 until the first that does not; *largest gets the biggest of their
// sizes. The index must have passed check_index.
uint32_t count_complete_frames(const uint32_t* index, uint32_t frame_count, uint64_t data_end,
                               uint32_t* largest);

// Receives one played track's audio part: slot is the position in the
// played-track list, part/size the N bytes after the part's size word.
using AudioPartSink = void (*)(void* context, uint32_t slot, const uint8_t* part, uint32_t size);

struct PacketVideo {
  const uint8_t* start;  // video part, or null when it is skipped
  const uint8_t* end;
};

// Walks the audio parts of all track_count tracks. A part that runs past the
// packet ends the walk and the video part is skipped. With sink null no audio
// is handed over.
PacketVideo split_frame_packet(const uint8_t* packet, uint32_t size, uint32_t track_count,
                               const uint32_t* played_tracks, uint32_t played_count,
                               AudioPartSink sink, void* context);

}  // namespace vexo
