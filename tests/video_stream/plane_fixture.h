// Test fixtures: planes, bundle storages and a decode call around streams
// made by the plane writer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/decode/video/plane_decode.h"
#include "sdk/decode/video/bundle_sizes.h"
#include "tests/support/plane_stream_writer.h"

namespace vexo::test {

// Bundle storages from the engine's sizes, in one exact-size heap block.
struct TestStorage {
  std::vector<uint8_t> memory;
  BundleStorage storage;

  explicit TestStorage(uint32_t output_width) {
    storage.sizes = compute_bundle_sizes(output_width);
    uint32_t total = 0;
    for (uint32_t b : storage.sizes.bytes) total += (b + 15) & ~15u;
    memory.assign(total + 16, 0xCD);
    uintptr_t p = (reinterpret_cast<uintptr_t>(memory.data()) + 15) & ~uintptr_t(15);
    for (uint32_t i = 0; i < BUNDLE_COUNT; ++i) {
      storage.start[i] = reinterpret_cast<uint8_t*>(p);
      p += (storage.sizes.bytes[i] + 15) & ~15u;
    }
  }
};

struct TestPlane {
  uint32_t width, height, pitch;
  std::vector<uint8_t> ref, dst;
  std::vector<uint8_t> mask;  // empty: no mask
  uint32_t mask_pitch = 0, mask_step = 0;

  TestPlane(uint32_t w, uint32_t h, uint32_t p = 0)
      : width(w), height(h), pitch(p ? p : w), ref(size_t(pitch) * h), dst(size_t(pitch) * h) {
    for (size_t i = 0; i < ref.size(); ++i) ref[i] = uint8_t(i * 7 + i / pitch * 3);
    for (size_t i = 0; i < dst.size(); ++i) dst[i] = uint8_t(0xEE);
  }
  uint8_t& at(uint32_t x, uint32_t y) { return dst[size_t(y) * pitch + x]; }
  uint8_t ref_at(uint32_t x, uint32_t y) const { return ref[size_t(y) * pitch + x]; }

  // A mask as the engine keeps it: one byte per 16×16 luma area.
  void use_mask(uint32_t step, uint32_t luma_width, uint32_t luma_height) {
    mask_step = step;
    mask_pitch = (luma_width + 15) / 16;
    mask.assign(size_t(mask_pitch) * ((luma_height + 15) / 16), 0);
  }
};

// The decoder's input for plane from [start, start + size) with storage;
// in_place makes the plane its own reference.
inline PlaneDecodeInput plane_input(const uint8_t* start, size_t size, TestPlane& plane,
                                    TestStorage& storage, bool pre_i, bool in_place = false) {
  PlaneDecodeInput in{};
  in.start = start;
  in.data_end = start + size;
  in.ref = in_place ? plane.dst.data() : plane.ref.data();
  in.dst = plane.dst.data();
  in.width = plane.width;
  in.height = plane.height;
  in.pitch = plane.pitch;
  in.mask = plane.mask.empty() ? nullptr : plane.mask.data();
  in.mask_pitch = plane.mask_pitch;
  in.mask_step = plane.mask_step;
  in.storage = &storage.storage;
  in.pre_i = pre_i;
  return in;
}

// Decodes data (copied into an exact-size heap block, so reads past its end
// are caught) into plane; data_size truncates it. next is returned as an
// offset from the start.
inline PlaneDecodeResult decode_test_plane(const std::vector<uint8_t>& data, TestPlane& plane,
                                           bool pre_i = false, size_t data_size = SIZE_MAX) {
  size_t n = data_size < data.size() ? data_size : data.size();
  std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
  std::copy(data.begin(), data.begin() + n, copy.get());
  TestStorage storage(plane.width);
  PlaneDecodeResult r = decode_plane(plane_input(copy.get(), n, plane, storage, pre_i));
  r.next -= reinterpret_cast<uintptr_t>(copy.get());  // as an offset from start
  return r;
}

// A plane's stream from its content.
inline std::vector<uint8_t> plane_stream(PlaneContent& content) {
  BitWriter w;
  bit_writer_init(w);
  if (!put_plane(w, content)) return {};
  return bit_writer_finish(w);
}

}  // namespace vexo::test
