/*
 * Hands each thread a lazily created context whose bundle storages are consecutive slices of one
 * heap block. A reserve that finds any slice too small replaces the whole block and re-slices it,
 * so storage pointers taken earlier go stale. Thread exit frees both block and context.
 */
#include "sdk/decode/video/decoder_context.h"

#include <algorithm>
#include <cstring>

#include "platform/memory/engine_alloc.h"

namespace vexo {

namespace {

constexpr uint32_t round16(uint32_t v) { return (v + 15) & ~15u; }

bool covers(const BundleSizes& have, const BundleSizes& want) {
  for (uint32_t i = 0; i < BUNDLE_COUNT; ++i)
    if (have.bytes[i] < want.bytes[i]) return false;
  return true;
}

// Owns the calling thread's context for the thread's lifetime.
struct ThreadContext {
  DecoderContext* ctx = nullptr;
  ~ThreadContext() { destroy_decoder_context(ctx); }
};

thread_local ThreadContext t_context;

}  // namespace

DecoderContext* create_decoder_context(const BundleSizes* sizes) {
  auto* ctx = static_cast<DecoderContext*>(VEXO_ALLOC(sizeof(DecoderContext)));
  if (!ctx) return nullptr;
  // Zero sizes make the first non-zero reserve allocate.
  std::memset(ctx, 0, sizeof(*ctx));
  if (sizes && !reserve_decoder_context(ctx, *sizes)) {
    engine_free(ctx);
    return nullptr;
  }
  return ctx;
}

void destroy_decoder_context(DecoderContext* ctx) {
  if (!ctx) return;
  engine_free(ctx->block);
  engine_free(ctx);
}

bool reserve_decoder_context(DecoderContext* ctx, const BundleSizes& sizes) {
  if (covers(ctx->storage.sizes, sizes)) return true;
  BundleSizes grown;
  uint64_t total = 0;
  for (uint32_t i = 0; i < BUNDLE_COUNT; ++i) {
    // Taking the maximum means no storage shrinks when another grows: held 64, wanted 40 stays 64.
    grown.bytes[i] = round16(std::max(ctx->storage.sizes.bytes[i], sizes.bytes[i]));
    total += grown.bytes[i];
  }
  // Summed in 64 bits, so this test sees the true total before the narrowing casts.
  if (total >= 0xFFFFFFF0u) return false;
  auto* block = static_cast<uint8_t*>(VEXO_ALLOC(static_cast<uint32_t>(total)));
  if (!block) return false;
  // Exhausted bundles may be read before anything was stored: keep that defined.
  std::memset(block, 0, static_cast<size_t>(total));
  // Released only once its replacement exists, so failure leaves the context unchanged; old
  // contents are not carried over.
  engine_free(ctx->block);
  ctx->block = block;
  ctx->block_bytes = static_cast<uint32_t>(total);
  uint8_t* p = block;
  for (uint32_t i = 0; i < BUNDLE_COUNT; ++i) {
    ctx->storage.start[i] = p;
    p += grown.bytes[i];
  }
  ctx->storage.sizes = grown;
  return true;
}

DecoderContext* thread_decoder_context() {
  // After a failed creation the pointer stays null, so the next call retries.
  if (!t_context.ctx) t_context.ctx = create_decoder_context(nullptr);
  return t_context.ctx;
}

}  // namespace vexo
