#include "tools/doredode/embedded_command_line.h"

#include <array>
#include <cstring>

namespace doredode {
namespace {

constexpr size_t BLOCK_SIZE = EMBEDDED_MARKER_LENGTH + EMBEDDED_LENGTH + 1;

constexpr std::array<char, BLOCK_SIZE> padded_block() {
  std::array<char, BLOCK_SIZE> block{};
  for (size_t i = 0; i < EMBEDDED_MARKER_LENGTH; ++i) block[i] = EMBEDDED_MARKER[i];
  for (size_t i = 0; i < EMBEDDED_LENGTH; ++i) block[EMBEDDED_MARKER_LENGTH + i] = EMBEDDED_PAD;
  block[BLOCK_SIZE - 1] = 0;
  return block;
}

}  // namespace
}  // namespace doredode

// In a section of its own so that a tool can also find it by name; kept even
// though nothing refers to it but the reader below.
__attribute__((section(".vexo_cmdline"), used)) const std::array<char, doredode::BLOCK_SIZE>
    vexo_embedded_command_line_block = doredode::padded_block();

namespace doredode {

std::string embedded_command_line() {
  const char* text = vexo_embedded_command_line_block.data() + EMBEDDED_MARKER_LENGTH;
  // The bytes are rewritten in the file after linking: the compiler must not
  // fold them to the padding it knows.
  asm volatile("" : "+r"(text));
  size_t n = 0;
  while (n < EMBEDDED_MAX_TEXT && text[n] != EMBEDDED_PAD && text[n] != 0) ++n;
  return std::string(text, n);
}

int64_t find_embedded_command_line(const uint8_t* image, size_t size) {
  if (size < EMBEDDED_MARKER_LENGTH + EMBEDDED_LENGTH) return -1;
  const size_t last = size - EMBEDDED_MARKER_LENGTH - EMBEDDED_LENGTH;
  for (size_t i = 0; i <= last; ++i) {
    if (image[i] != static_cast<uint8_t>(EMBEDDED_MARKER[0]) ||
        std::memcmp(image + i, EMBEDDED_MARKER, EMBEDDED_MARKER_LENGTH) != 0)
      continue;
    const uint8_t* text = image + i + EMBEDDED_MARKER_LENGTH;
    if (std::memchr(text, 0, EMBEDDED_LENGTH) || text[EMBEDDED_LENGTH - 1] != EMBEDDED_PAD)
      continue;
    return static_cast<int64_t>(i + EMBEDDED_MARKER_LENGTH);
  }
  return -1;
}

bool write_embedded_command_line(uint8_t* image, size_t size, int64_t offset, const char* text) {
  const size_t n = std::strlen(text);
  if (offset < 0 || n > EMBEDDED_MAX_TEXT || std::strchr(text, EMBEDDED_PAD)) return false;
  if (static_cast<uint64_t>(offset) > size || size - static_cast<size_t>(offset) < EMBEDDED_LENGTH)
    return false;
  uint8_t* block = image + offset;
  std::memcpy(block, text, n);
  std::memset(block + n, EMBEDDED_PAD, EMBEDDED_LENGTH - n);
  return true;
}

}  // namespace doredode
