// The project version, handed in by the build (VEXO_VERSION_*).
#include <vexo/version.h>

namespace vexo {

const char* vexo_version() { return VEXO_VERSION_TEXT; }

uint32_t vexo_version_number() {
  return (uint32_t{VEXO_VERSION_MAJOR} & 0xFF) << 16 | (uint32_t{VEXO_VERSION_MINOR} & 0xFF) << 8 |
         (uint32_t{VEXO_VERSION_PATCH} & 0xFF);
}

}  // namespace vexo
