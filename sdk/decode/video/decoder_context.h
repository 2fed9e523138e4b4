// Per-thread state of the video decoder: the bundle storages. Each decode
// thread owns one context; contexts are never shared between threads.
#pragma once

#include <cstdint>

#include "sdk/decode/video/bundle_sizes.h"

namespace vexo {

struct DecoderContext {
  uint8_t* block;  // one allocation holding every storage
  uint32_t block_bytes;
  BundleStorage storage;  // pointers into block, sizes = what they can hold
};

// A context whose storages hold at least sizes (null: empty until reserved).
// Returns null when out of memory.
DecoderContext* create_decoder_context(const BundleSizes* sizes);
void destroy_decoder_context(DecoderContext* ctx);

// Makes every storage at least as large as sizes; allocates only when it has
// to grow (a wider movie), never per frame. Returns false when out of memory
// (the context keeps its old storages).
bool reserve_decoder_context(DecoderContext* ctx, const BundleSizes& sizes);

// The calling thread's own context, created on first use and released when
// the thread ends.
DecoderContext* thread_decoder_context();

}  // namespace vexo
