// The same with libvexo-sdl: SDL2 and its libraries load, and the SDL audio
// device is installed (not opened). The call keeps the library linked.
#include <vexo/vexo.h>

int main() {
  vexo::use_sdl_audio_device();
  return vexo::vexo_version()[0] != 0 && vexo::audio_host_device() != nullptr ? 0 : 1;
}
