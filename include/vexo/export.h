// Part of the public interface; include <vexo/vexo.h>.
//
// What the shared libraries export. Their objects are built with hidden
// visibility; the public headers open namespace vexo with VEXO_API_NS, so
// what they declare, and nothing else, is visible to programs.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define VEXO_API_NS __attribute__((visibility("default")))
#else
#define VEXO_API_NS
#endif
