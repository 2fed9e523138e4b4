// The random seed of the checkers: fixed, so that every run checks the same
// inputs, unless VEXO_CHECK_SEED asks for another (a number replays that
// seed, "random" draws a new one). The seed is printed either way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace vexo_check {

constexpr uint32_t kDefaultSeed = 20261219;

inline uint32_t checker_seed(const char* what) {
  const char* s = std::getenv("VEXO_CHECK_SEED");
  uint32_t v = kDefaultSeed;
  if (s && std::strcmp(s, "random") == 0)
    v = std::random_device{}();
  else if (s && *s)
    v = uint32_t(std::strtoul(s, nullptr, 0));
  std::printf("%s seed: %u (VEXO_CHECK_SEED=%u replays it)\n", what, v, v);
  return v;
}

}  // namespace vexo_check
