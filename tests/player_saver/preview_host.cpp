// Another program's window for the screen-saver preview: a magenta window
// of the size asked for, titled as asked; its X11 id goes to stdout. It
// destroys its window and ends on SIGTERM.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: preview_host TITLE WIDTH HEIGHT\n");
    return 2;
  }
  // The window's own surface: the X window is not made again after this.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* w = SDL_CreateWindow(argv[1], 0, 0, std::atoi(argv[2]), std::atoi(argv[3]), 0);
  SDL_Surface* s = w ? SDL_GetWindowSurface(w) : nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!s || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return 1;
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 255, 0, 255));
  SDL_UpdateWindowSurface(w);
  std::printf("%lu\n", static_cast<unsigned long>(info.info.x11.window));
  std::fflush(stdout);
  // Drawn once: the child covers the client area from then on.
  for (SDL_Event e;;) {
    if (!SDL_WaitEvent(&e) || e.type == SDL_QUIT) break;
  }
  SDL_DestroyWindow(w);
  SDL_Quit();
  return 0;
}
