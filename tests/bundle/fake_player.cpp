// Stands in for the player: holds the embedded command line as the player
// does, prints it, and opens a movie named ':offset' inside its own file the
// way the player opens one.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <vexo/vexo.h>

#include "tools/doredode/embedded_command_line.h"

int main() {
  const std::string text = doredode::embedded_command_line();
  std::printf("embedded: %s\n", text.c_str());
  if (text.empty() || text[0] != ':') return 0;
  vexo::set_file_offset(std::strtoull(text.c_str() + 1, nullptr, 10));
  vexo::MovieHandle* m =
      vexo::open_movie("/proc/self/exe", vexo::OPEN_FILE_OFFSET | vexo::OPEN_NO_FRAME_BUFFERS);
  if (!m) {
    std::printf("refused: %s\n", vexo::get_last_error());
    return 1;
  }
  std::printf("movie: %ux%u, %u frames\n", m->width, m->height, m->frame_count);
  vexo::close_movie(m);
  return 0;
}
