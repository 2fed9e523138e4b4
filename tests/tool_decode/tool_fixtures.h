// Movies and runs of vexotool shared by the tool tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexo {

std::string dir();
std::vector<uint8_t> slurp(const std::string& path);
bool exists(const std::string& path);

// A fresh folder under the test's temporary directory, removed with its
// contents when the object goes.
struct ScratchDir {
  std::string path;
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  // Names in the folder, sorted.
  std::vector<std::string> names() const;
};

// Runs a shell command line; stdout and stderr together in *out.
int run_shell(const std::string& command, std::string* out = nullptr);

// Runs "vexotool decode ARGS" (or another command with run_tool) through the
// shell, stdout and stderr together in *out; the exit status, -1 if killed.
int run(const std::string& args, std::string* out = nullptr);
int run_tool(const std::string& args, std::string* out = nullptr);

struct Encoded {
  std::string path;
  std::vector<uint8_t> planes;  // what --planes must write: the reconstruction per frame
  std::vector<uint8_t> y4m_frames;
  uint32_t w, h;
};

// A small moving picture, odd-sized, with alpha when asked (flags), and a
// stereo tone track; the expected outputs come from the encoder's reconstruction.
// name is a file name in dir(), or a path when it holds a '/'.
Encoded encode_movie(const char* name, char revision, uint32_t flags, uint32_t frames);

// A movie of grey pictures whose luma comes from luma(frame, x, y); no sound.
void write_grey_movie(const std::string& path, uint32_t w, uint32_t h, uint32_t frames,
                      uint8_t (*luma)(uint32_t frame, uint32_t x, uint32_t y));

}  // namespace vexo
