// An output of vexotool. A regular file (new, or reached through symlinks)
// appears under its name only when complete: it is written to a temporary
// file beside it, made exclusively under an unpredictable name, and renamed
// over it on commit with the old file's permission bits; the temporary is
// removed on failure and when a signal ends the process. Anything else (a
// device, a FIFO, "-" for standard output) is written through as it is.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <cstdio>

namespace vexotool {

struct OutputFile {
  const char* path;   // as given, for messages
  char* final_path;   // the regular file the rename replaces; null when writing through
  char* temp_path;    // null when writing through
  int32_t temp_slot;  // in the temporary registry, -1 for none
  FILE* file;
  bool failed;
};

// False (with a message naming the path) when the output cannot be opened.
bool output_open(OutputFile* out, const char* path);
// Gives a file that will replace its target the execute bits that match its
// read bits. Where the output is written through: true, nothing changes.
bool output_make_executable(OutputFile* out);
// False (with a message, once) when writing fails.
bool output_write(OutputFile* out, const void* data, uint32_t bytes);
// Writes the parts in order with as few system calls as the system allows;
// the parts are used up (changed) in the process. False (with a message,
// once) when writing fails.
bool output_write_gather(OutputFile* out, iovec* parts, uint32_t count);
// True when bytes already written can be rewritten (a temporary file).
bool output_can_rewrite(const OutputFile* out);
// Overwrites bytes already written at offset (a header's sizes, say). Where
// nothing can be rewritten: true, and the bytes stay as they are.
bool output_rewrite(OutputFile* out, uint64_t offset, const void* data, uint32_t bytes);
// Flushes, closes and renames into place. False with a message on failure.
bool output_commit(OutputFile* out);
// Closes and removes an uncommitted temporary. Safe to call after commit.
void output_abandon(OutputFile* out);

}  // namespace vexotool
