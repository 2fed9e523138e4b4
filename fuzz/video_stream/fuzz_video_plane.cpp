// Any byte string as one plane's stream: the first three bytes choose the
// plane size, pitch, mask step, in-place decoding and the colour remapping;
// the rest is the data, in an exact-size buffer. Planes, storages and mask
// are exact-size too, so any stray access is reported.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "sdk/decode/video/plane_decode.h"
#include "sdk/decode/video/bundle_sizes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  using namespace vexo;
  if (size < 3) return 0;
  const uint32_t width = 8u * (1u + (in[0] & 31u));
  const uint32_t height = 8u * (1u + (in[1] & 15u));
  const uint32_t pitch = width + ((in[1] & 16) ? 16u : 0u);
  const uint32_t step = (in[2] & 3) == 3 ? 0 : (in[2] & 3);
  const bool in_place = in[2] & 4, pre_i = in[2] & 8;

  std::vector<uint8_t> ref(size_t(pitch) * height, 0x55), dst(size_t(pitch) * height, 0xAA);
  const uint32_t mask_pitch = step ? (width * step + 15) / 16 : 0;
  std::vector<uint8_t> mask(step ? size_t(mask_pitch) * ((height * step + 15) / 16) : 1, 0);
  BundleStorage storage;
  storage.sizes = compute_bundle_sizes(width * (step == 2 ? 2 : 1));
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  for (uint32_t i = 0; i < BUNDLE_COUNT; ++i) {
    blocks.emplace_back(new uint8_t[storage.sizes.bytes[i]]);
    storage.start[i] = blocks.back().get();
  }
  const size_t n = size - 3;
  std::unique_ptr<uint8_t[]> data(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(data.get(), in + 3, n);

  PlaneDecodeInput pi{};
  pi.start = data.get();
  pi.data_end = data.get() + n;
  pi.ref = in_place ? dst.data() : ref.data();
  pi.dst = dst.data();
  pi.width = width;
  pi.height = height;
  pi.pitch = pitch;
  pi.mask = step ? mask.data() : nullptr;
  pi.mask_pitch = mask_pitch;
  pi.mask_step = step;
  pi.storage = &storage;
  pi.pre_i = pre_i;
  decode_plane(pi);
  return 0;
}
