// The per-frame cycle of a movie: preparing a decode, decoding a frame's
// parts on a decode thread, finishing it, and pacing against the movie clock.
// Fetching a frame's packet is in frame_fetch.h; posting and collecting the
// decode jobs in async_decode.h.
#pragma once

#include <cstdint>

namespace vexo {

struct Movie;

// Decode modes: which parts of a frame decode_frame_parts does.
constexpr uint32_t DECODE_MODE_LUMA = 1;   // the first part: luma
constexpr uint32_t DECODE_MODE_OTHER = 2;  // the second part: audio, chroma, alpha
constexpr uint32_t DECODE_MODE_ALL = 3;

// Bits added to the open flags for the video decoder (its own DECODE_NO_LUMA
// asks for chroma and alpha only).
constexpr uint32_t DECODE_FLAG_ENGINE = 0x100;       // always set by the engine
constexpr uint32_t DECODE_FLAG_NO_CHROMA = 0x20000;  // as OPEN_GRAYSCALE

// Movie::skip_state: what should_skip decided about the current frame.
constexpr uint32_t SKIP_UNJUDGED = 0;  // not asked yet since the frame became current
constexpr uint32_t SKIP_SHOWN = 1;
constexpr uint32_t SKIP_SKIPPED = 2;

// Movie::idle_mark when the caller is not idle: none, or a frame was just
// decoded (the caller's idle time starts at its next copy).
constexpr uint32_t IDLE_NONE = 0;
constexpr uint32_t IDLE_AFTER_DECODE = 0xFFFFFFFF;

// Whether the half of a frame selected by mode decodes video, and with which
// flags for the video decoder (older revisions cannot split a frame: their
// luma-only half does nothing and the other half does it all).
bool video_decode_plan(uint32_t open_flags, uint32_t mode, uint32_t* flags);

// Prepares the current frame for decoding at time now: null when it is
// already decoded or the input failed.
Movie* begin_frame(Movie* m, uint32_t now);

// Decodes the current frame's parts selected by mode (run on a decode
// thread; the luma and the other part may run on two threads at once).
// Returns 1.
uint32_t decode_frame_parts(Movie* m, uint32_t mode);

// Finishes a decoded frame at time now: planes, statistics, masks, clock.
void end_frame(Movie* m, uint32_t now);

// 1 when the caller is behind and should not show the current frame. A
// probe counts no skip and leaves the frame unmarked.
uint32_t should_skip(Movie* m, bool probe);

// Stops the sound, restarts the clock and starts the sound again.
void restart_sound(Movie* m);
// The second half of that: clears the outputs' underrun flags, restarts the
// clock and starts the stopped outputs.
void start_stopped_sound(Movie* m);

// Shared by the operations that end a caller's idle time.
void account_idle(Movie* m, uint32_t now);
// Starts the movie clock at now unless it runs.
void start_clock(Movie* m, uint32_t now);
// Lateness of the caller for the next frame at now (clock started first).
int32_t movie_lateness(Movie* m, uint32_t now);

}  // namespace vexo
