// Frame-level video encoding: pads the picture into the decoder's plane
// sizes, codes the alpha, luma and chroma planes closed-loop against the
// reconstruction of the previous frame, and lays out the video part for the
// revision.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/encode/plane_encoder.h"
#include "sdk/encode/work_pool.h"

namespace vexo {

// One input picture: 8-bit planes, chroma 4:2:0 ((w + 1) / 2 × (h + 1) / 2).
struct EncoderPicture {
  const uint8_t* y;
  uint32_t y_pitch;
  const uint8_t* cb;
  const uint8_t* cr;
  uint32_t c_pitch;
  const uint8_t* alpha;  // null when the movie has none
  uint32_t a_pitch;
};

// A plane of the encoder's reconstruction, in the decoder's layout.
struct ReconPlane {
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0, pitch = 0;
};

enum EncoderPlane : uint32_t { EP_Y = 0, EP_CB, EP_CR, EP_ALPHA, EP_COUNT };

struct VideoEncoder {
  uint32_t width = 0, height = 0;
  char revision = 'i';
  bool alpha = false, gray = false;
  uint32_t quality = 75;
  uint32_t keyframe_interval = 0;  // 0: only the first frame and scene cuts
  uint32_t allowed_types = 0x3FF;  // block types the decisions may use
  uint32_t frames = 0, since_key = 0;
  ReconPlane recon[2][EP_COUNT];  // [current], previous
  uint32_t current = 0;
  std::vector<uint8_t> source[EP_COUNT];
  std::vector<uint8_t> previous_luma;  // padded source of the previous frame
  MotionField motion[EP_COUNT];
  PlaneStats stats;
  // Threads: 0 takes the processor count. The bytes do not depend on it.
  uint32_t threads = 1;
  std::unique_ptr<WorkPool> pool;  // started at the first frame
  PlaneWork work[EP_COUNT];
  PlaneSymbols symbols[EP_COUNT];
  BitWriter coded[EP_COUNT];
  std::vector<uint32_t> tasks;  // plane << 16 | band, in the order handed out
  std::unique_ptr<std::atomic<uint32_t>[]> bands_left;  // per plane, in the frame being coded
};

void video_encoder_init(VideoEncoder& e, uint32_t width, uint32_t height, char revision, bool alpha,
                        bool gray, uint32_t quality, uint32_t keyframe_interval);

// Sets the number of threads a frame is coded with (0: one per processor;
// at most 64), from the next frame on. A new encoder codes on one thread.
void video_encoder_set_threads(VideoEncoder& e, uint32_t threads);

// Codes one picture; appends the video part to out. keyframe: whether the
// frame was coded without reference to earlier frames.
void video_encode_frame(VideoEncoder& e, const EncoderPicture& pic, bool force_key,
                        std::vector<uint8_t>& out, bool& keyframe);

// The reconstruction of the last coded frame.
inline const ReconPlane& video_recon(const VideoEncoder& e, EncoderPlane p) {
  return e.recon[e.current][p];
}

// Plane parameters for a quality (0 worst .. 100 best).
PlaneParams plane_params_for_quality(uint32_t quality, bool chroma);

}  // namespace vexo
