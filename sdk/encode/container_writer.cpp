/*
 * Turns a movie layout into the bytes of a container: header, audio track tables, frame index,
 * then the packets. container_finish drives this, deriving header and index from the same layout
 * that supplies the packets. The size and offset helpers are shared by these steps, so a change to
 * padding or table sizes must go through them to keep the stored offsets true.
 */
#include "sdk/encode/container_writer.h"

#include <cstdio>

namespace vexo {

// Fills 44 bytes at out; the array order is the order in the file.
void write_header(uint8_t* out, const ContainerHeader& h) {
  const uint32_t fields[] = {h.signature,
                             h.file_size_minus_8,
                             h.frame_count,
                             h.largest_frame_size,
                             h.index_capacity,
                             h.width,
                             h.height,
                             h.frame_rate_dividend,
                             h.frame_rate_divider,
                             h.video_flags,
                             h.audio_track_count};
  for (uint32_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i)
    store_u32le(out + 4 * i, fields[i]);
}

static void append_u32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  store_u32le(b, v);
  out.insert(out.end(), b, b + 4);
}

std::vector<uint8_t> write_container(const ContainerHeader& header,
                                     const std::vector<AudioTrackInfo>& tracks,
                                     const std::vector<uint32_t>& index,
                                     const std::vector<uint8_t>& frame_data) {
  std::vector<uint8_t> out(HEADER_BYTES);
  write_header(out.data(), header);
  out.reserve(HEADER_BYTES + 12 * tracks.size() + 4 * index.size() + frame_data.size());
  // Track data is stored by field, not by track: all buffer sizes, then all rates, then all ids.
  for (const AudioTrackInfo& t : tracks) append_u32(out, t.audio_buffer_bytes);
  for (const AudioTrackInfo& t : tracks) append_u32(out, t.rate_and_flags);
  for (const AudioTrackInfo& t : tracks) append_u32(out, t.track_id);
  for (uint32_t e : index) append_u32(out, e);
  out.insert(out.end(), frame_data.begin(), frame_data.end());
  return out;
}

// Each audio part is preceded by its size, and an empty part still writes a size of 0. The video
// has no size of its own and runs to the end of the packet.
std::vector<uint8_t> frame_packet(const std::vector<std::vector<uint8_t>>& audio_parts,
                                  const std::vector<uint8_t>& video) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t>& part : audio_parts) {
    append_u32(out, static_cast<uint32_t>(part.size()));
    out.insert(out.end(), part.begin(), part.end());
  }
  out.insert(out.end(), video.begin(), video.end());
  return out;
}

// Bit 0 of an index entry is the keyframe bit, so packets start at even
// offsets: an odd-sized packet is followed by one zero byte.
static uint32_t padded_size(const ContainerFrame& f) {
  uint32_t n = static_cast<uint32_t>(f.packet.size());
  return n + (n & 1);
}

// A capacity of 0 means exactly as many slots as frames. Any other value must be at least the
// frame count, since the offsets reserve room for capacity + 1 entries.
static uint32_t capacity_of(const MovieLayout& l) {
  uint32_t n = static_cast<uint32_t>(l.frames.size());
  return l.index_capacity ? l.index_capacity : n;
}

static uint32_t first_frame_offset_of(const MovieLayout& l) {
  return HEADER_BYTES + 12 * static_cast<uint32_t>(l.tracks.size()) + 4 * (capacity_of(l) + 1);
}

// With a first offset of 100 and packets of 5 (keyframe) and 8 bytes, the entries are 101, 106 and
// 114. The entry after the last frame is the end of the data, and spare slots repeat it.
std::vector<uint32_t> layout_index(const MovieLayout& l) {
  std::vector<uint32_t> index;
  uint32_t offset = first_frame_offset_of(l);
  for (const ContainerFrame& f : l.frames) {
    index.push_back(offset | (f.keyframe ? 1u : 0u));
    offset += padded_size(f);
  }
  while (index.size() < capacity_of(l) + 1) index.push_back(offset);
  return index;
}

ContainerHeader layout_header(const MovieLayout& l) {
  ContainerHeader h{};
  h.signature = signature_word(l.revision);
  h.frame_count = static_cast<uint32_t>(l.frames.size());
  uint32_t end = first_frame_offset_of(l);
  for (const ContainerFrame& f : l.frames) {
    uint32_t size = padded_size(f);
    // The pad byte counts towards the largest size, matching the distance between index entries.
    if (size > h.largest_frame_size) h.largest_frame_size = size;
    end += size;
  }
  h.file_size_minus_8 = end - 8;
  h.index_capacity = capacity_of(l);
  h.width = l.width;
  h.height = l.height;
  h.frame_rate_dividend = l.rate_dividend;
  h.frame_rate_divider = l.rate_divider;
  h.video_flags = l.video_flags;
  h.audio_track_count = static_cast<uint32_t>(l.tracks.size());
  return h;
}

std::vector<uint8_t> container_finish(const MovieLayout& l) {
  std::vector<uint8_t> data;
  for (const ContainerFrame& f : l.frames) {
    data.insert(data.end(), f.packet.begin(), f.packet.end());
    data.resize(data.size() + (padded_size(f) - f.packet.size()), 0);
  }
  return write_container(layout_header(l), l.tracks, layout_index(l), data);
}

// Returns true only if every byte was written and the close succeeded, as buffered data may fail
// to reach the disk until then. The file is closed even after a short write, and a failed write
// can leave a partial file behind.
bool write_file(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace vexo
