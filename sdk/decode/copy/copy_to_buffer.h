// copy_to_buffer's process-wide converter state, reachable for tests that
// drive the walks the way the call does.
#pragma once

#include <cstdint>

#include "sdk/decode/convert/convert_state.h"

namespace vexo {

// The selection used by copy_to_buffer; only valid under the global blit lock.
ConverterSelection* copy_selection();

}  // namespace vexo
