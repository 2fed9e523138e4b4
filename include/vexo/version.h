// Part of the public interface; include <vexo/vexo.h>.
//
// The version of the library a program runs against.
#pragma once

#include <cstdint>

#include "vexo/export.h"

namespace vexo VEXO_API_NS {

// The project version as text, e.g. "0.1.0".
const char* vexo_version();
// The same as one number: major << 16 | minor << 8 | patch (0.1.0 is 0x100),
// so that versions compare as numbers.
uint32_t vexo_version_number();

}  // namespace VEXO_API_NS
