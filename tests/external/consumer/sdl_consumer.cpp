// A program outside the Vexo tree that links libvexo-sdl: sound back-ends
// install (the SDL device came with the library), and a decoded frame goes
// through a presentation buffer into an SDL window.
#include <SDL.h>

#include <cstdio>

#include <vexo/vexo.h>

static int failures = 0;

static void expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "sdl_consumer: %s\n", what);
    ++failures;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // The opposite of the plain consumer: here a device must exist before any call to the library,
  // and the same ring back-end must install.
  expect(vexo::audio_host_device() != nullptr, "no sound device after loading");
  expect(vexo::set_sound_output(vexo::open_dsound_output) == 1, "the ring back-end refused");
  expect(vexo::start_async_thread(0) == 1, "decode thread");
  vexo::MovieHandle* m = vexo::open_movie(argv[1], vexo::OPEN_NO_SKIP);
  if (!m) {
    std::fprintf(stderr, "sdl_consumer: open failed: %s\n", vexo::get_last_error());
    return 1;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "sdl_consumer: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("consumer", 0, 0, int(m->width), int(m->height), 0);
  expect(window != nullptr, "window");
  vexo::PresentationBuffer* b =
      window ? vexo::open_buffer(window, m->width, m->height, vexo::BLIT_SOFTWARE_SURFACE)
             : nullptr;
  // A failure is recorded, but the run goes on to the clean-up below.
  expect(b != nullptr, vexo::get_buffer_error());
  if (b) {
    vexo::start_async_decode(m, 0);
    vexo::wait_async_decode(m);
    // The pixels and pitch are used only between lock and unlock, and the blit comes after the
    // unlock.
    expect(vexo::lock_buffer(b) == 1, "lock");
    // The buffer's own surface type selects the pixel format, so the copy follows whatever format
    // the buffer was opened with.
    vexo::copy_to_buffer(m, b->pixels, b->pitch, b->surface_height, m->width, m->height,
                         b->surface_type | vexo::COPY_FULL);
    vexo::unlock_buffer(b);
    vexo::blit_buffer(b, nullptr, 0);
    std::printf("presented a frame through the %s style\n", vexo::get_blit_style_name(b));
    // Teardown runs in reverse: the buffer goes before the window it was opened on, and the window
    // before SDL_Quit.
    vexo::close_buffer(b);
  }
  vexo::close_movie(m);
  if (window) SDL_DestroyWindow(window);
  SDL_Quit();
  return failures ? 1 : 0;
}
