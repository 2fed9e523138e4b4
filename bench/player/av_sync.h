// The sync harness's records: what the sound device heard, what the window
// showed, and what the harness did to the player meanwhile.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace av_sync {

// Monotonic time in nanoseconds.
int64_t now_ns();

// The recording device: pulls the mixer at real-time pace, one block at a
// time, and keeps each block's time and its left channel.
constexpr uint32_t DEVICE_BLOCK = 1024;  // as SDL's device pulls
constexpr uint32_t MAX_DEVICE_BLOCK = 4096;
struct SoundRecord {
  uint32_t block = DEVICE_BLOCK;     // frames per pull
  std::vector<int16_t> samples;      // left channel, as pulled
  std::vector<int64_t> block_times;  // pull time of each block
  uint32_t opens = 0, closes = 0;
  uint64_t blocks_dropped = 0;  // pulled after the record was full
};
// Reserves room for seconds of sound and installs the device, which pulls
// block frames at a time (at most MAX_DEVICE_BLOCK).
void install_recording_device(uint32_t seconds, uint32_t block);
bool recording_device_installed();
// Uninstalls the device, closing it if it is still open: true when it was.
bool release_recording_device();
// Once the device is released.
const SoundRecord& sound_record();

// A picture that reached the window, with the number read from it.
struct PictureArrival {
  int64_t time;
  uint32_t frame;
};
enum ActionKind : uint32_t { ACT_PAUSE, ACT_RESUME, ACT_SIZE, ACT_MOVE, ACT_MINIMISE, ACT_RESTORE };
struct Action {
  int64_t due;  // ns after the first picture
  ActionKind kind;
  int32_t a, b;
  int64_t done;  // when it happened (0: not yet)
};
struct PictureRecord {
  std::vector<PictureArrival> arrivals;  // first arrival of each number, in order
  uint64_t updates = 0, unreadable = 0;
  uint64_t minimised_polls = 0;  // event polls that found the window minimised
  int64_t first = 0;             // first picture's time
  const char* style = "";        // the blit style the movie was shown with
  std::vector<Action> actions;
};
void reserve_pictures(uint32_t frames);
PictureRecord& picture_record();

// The figures of one run.
struct SyncFigures {
  uint32_t bursts = 0, matched = 0, broken_bursts = 0;
  double max_after_first_ms = 0, max_ms = 0, mean_ms = 0, first_ms = 0;
  double drift_per_cycle_ms = 0;  // slope of the playing stretches' mean offsets
  std::vector<double> stretch_means_ms;
  double longest_picture_gap_ms = 0, longest_burst_gap_ms = 0;  // while playing
};
// trace, when not null, receives one line per matched burst.
SyncFigures analyse(const SoundRecord& sound, const PictureRecord& pictures, uint32_t frames,
                    std::FILE* trace);

}  // namespace av_sync
