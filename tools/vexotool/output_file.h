// An output file that appears under its name only when complete: written to
// a temporary file beside it and renamed on commit, removed otherwise.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vexotool {

struct OutputFile {
  const char* path;  // the final name ("-" writes to stdout directly)
  char* temp_path;   // null for stdout
  FILE* file;
  bool failed;
};

// False (with a message naming the path) when the file cannot be created.
bool output_open(OutputFile* out, const char* path);
// False (with a message, once) when writing fails.
bool output_write(OutputFile* out, const void* data, uint32_t bytes);
// Overwrites bytes already written at offset (a header's sizes, say). On
// standard output nothing can be rewritten: true, and the bytes stay as they are.
bool output_rewrite(OutputFile* out, uint64_t offset, const void* data, uint32_t bytes);
// Flushes, closes and renames into place. False with a message on failure.
bool output_commit(OutputFile* out);
// Closes and removes an uncommitted file. Safe to call after commit.
void output_abandon(OutputFile* out);

}  // namespace vexotool
