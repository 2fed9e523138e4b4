// Writes VXO containers: the exact inverse of the container reader. Fields
// are written as given, so any header, track table or index can be made;
// container_finish derives the usual values for a well-formed movie.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/decode/input/container.h"

namespace vexo {

// The 44 header bytes for any field values.
void write_header(uint8_t* out, const ContainerHeader& header);

// Header, the three track arrays and the index entries as given, then the
// frame data. index may hold any number of entries.
std::vector<uint8_t> write_container(const ContainerHeader& header,
                                     const std::vector<AudioTrackInfo>& tracks,
                                     const std::vector<uint32_t>& index,
                                     const std::vector<uint8_t>& frame_data);

// One frame packet: for every track a size word and that many bytes (an empty
// part writes size 0), then the video bytes.
std::vector<uint8_t> frame_packet(const std::vector<std::vector<uint8_t>>& audio_parts,
                                  const std::vector<uint8_t>& video);

struct ContainerFrame {
  std::vector<uint8_t> packet;
  bool keyframe;
};

// A movie assembled in memory.
struct MovieLayout {
  char revision;  // 'f' .. 'i'
  uint32_t width, height;
  uint32_t rate_dividend, rate_divider;
  uint32_t video_flags;
  uint32_t index_capacity;  // 0: the frame count
  std::vector<AudioTrackInfo> tracks;
  std::vector<ContainerFrame> frames;
};

// Header with the frame count, largest frame, index capacity and file size
// that the frames give; the index follows the table directly. Packets start
// at even offsets (bit 0 of an index entry is the keyframe bit): an odd-sized
// packet is followed by a zero byte, which counts as part of its frame.
ContainerHeader layout_header(const MovieLayout& layout);

// The index entries (capacity + 1; reserved entries repeat the end offset).
std::vector<uint32_t> layout_index(const MovieLayout& layout);

// The whole container.
std::vector<uint8_t> container_finish(const MovieLayout& layout);

// Writes bytes to path; false on failure.
bool write_file(const char* path, const std::vector<uint8_t>& bytes);

}  // namespace vexo
