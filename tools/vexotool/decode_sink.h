// Outputs of `vexotool decode`: each option (--planes, --y4m, --png, --pcm,
// --wav) makes one sink; the decode loop calls every sink's slots in turn.
#pragma once

#include <cstdint>

namespace vexo {
struct MovieHandle;
}

namespace vexotool {

struct DecodeSink {
  void* state;
  // Before open_movie, with a probe handle of the same file (opened without
  // frame buffers) to read the track table from; for example to choose the
  // sound tracks and install a sound output. May be null.
  bool (*before_open)(DecodeSink* sink, vexo::MovieHandle* probe);
  // After open_movie succeeded. May be null.
  bool (*on_open)(DecodeSink* sink, vexo::MovieHandle* movie);
  // After each frame has been decoded: the current plane set holds it.
  bool (*on_frame)(DecodeSink* sink, vexo::MovieHandle* movie);
  // After the last frame, before close_movie. May be null.
  bool (*on_finish)(DecodeSink* sink, vexo::MovieHandle* movie);
  // Frees the sink's state; always called once.
  void (*destroy)(DecodeSink* sink);
  // While on, what the frames decode is dropped (frames before the first
  // one written). May be null for a sink that writes only in on_frame.
  void (*set_muted)(DecodeSink* sink, bool on);
  // After on_frame, while the next frame decodes (after the last frame: at
  // once): writes the frame from the plane views on_frame took. The next
  // frame decodes into the other plane set, so they still hold this frame.
  // May be null.
  bool (*write_frame)(DecodeSink* sink);
};

// Each returns false and prints a message naming the path on failure.
bool make_planes_sink(DecodeSink* out, const char* path, bool with_alpha);
bool make_y4m_sink(DecodeSink* out, const char* path);
bool make_png_sink(DecodeSink* out, const char* dir, const char* format);  // format may be null
bool make_pcm_sink(DecodeSink* out, uint32_t track_index, const char* path, bool as_wav);

// Installs the capture sound output and selects the tracks that the pcm
// sinks asked for in before_open. Call after the probe handle is closed (a
// successful open resets the track list).
bool select_pcm_tracks();

}  // namespace vexotool
