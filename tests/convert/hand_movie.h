// A movie record made by hand around test planes, enough for copy_to_buffer
// and the tool's sinks (no container, no decoder).
#pragma once

#include <memory>

#include "sdk/decode/playback/movie.h"
#include "platform/memory/engine_alloc.h"
#include "tests/convert/convert_reference.h"

namespace convert_test {

// A movie whose current plane set is `frame`, shown at its stored size.
struct HandMovie {
  Frame frame;
  DecodedPlanes planes{};
  std::unique_ptr<Movie> m = std::make_unique<Movie>();

  HandMovie(uint32_t w, uint32_t h, bool alpha) : frame(w, h, alpha) {
    planes.set_count = 1;
    planes.sets[0] = frame.set;
    m->width = m->stored_width = w;
    m->height = m->stored_height = h;
    m->frame_count = 10;
    m->current_frame = 1;
    m->frame_buffers = &planes;
    m->changed_percent = 100;
    m->mask_pitch = (w + 15) / 16;
    m->mask_size = m->mask_pitch * ((h + 15) / 16);
  }
  ~HandMovie() {
    if (m->mask_plane_b != m->mask_plane_a) engine_free(m->mask_plane_b);
    engine_free(m->mask_plane_a);
  }
  uint32_t copy(std::vector<uint8_t>& buf, int32_t pitch, uint32_t rows, uint32_t cw, uint32_t ch,
                uint32_t flags) {
    uint8_t* dest = buf.data();
    return copy_to_buffer(m.get(), dest, pitch, rows, cw, ch, flags);
  }
};

}  // namespace convert_test
