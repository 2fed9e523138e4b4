// Movies from the encoder opened and stepped through by the engine itself
// (from memory): every decoded plane equals the encoder's reconstruction.
#include <gtest/gtest.h>

#include <vexo/vexo.h>

#include "sdk/decode/playback/frame_cycle.h"
#include "sdk/decode/playback/movie.h"
#include "sdk/encode/movie_encoder.h"
#include "tests/encode/synthetic.h"

namespace {

// Encodes six moving pictures in memory, opens the resulting image with the playback engine and
// compares the decoded planes with the encoder's reconstruction. The reconstruction is saved after
// each picture, per plane and frame, because the encoder is closed before playback starts. The
// engine is then stepped by hand through begin, decode, end and next, and the planes are read
// between end and next. Each parameter set pairs a format revision with alpha and grayscale flags.
struct EngineCase {
  char revision;
  uint32_t flags;
};

class EnginePlayback : public ::testing::TestWithParam<EngineCase> {};

TEST_P(EnginePlayback, DecodedPlanesEqualTheReconstruction) {
  const EngineCase c = GetParam();
  const uint32_t w = 72, h = 40, frames = 6;
  vexo::EncoderConfig cfg;
  cfg.width = w, cfg.height = h, cfg.rate_dividend = 25, cfg.rate_divider = 1;
  cfg.revision = c.revision;
  cfg.flags = c.flags;
  vexo::MovieEncoder* enc = vexo::open_encoder(cfg);
  ASSERT_NE(enc, nullptr);
  const bool alpha = c.flags & vexo::ENCODE_ALPHA, gray = c.flags & vexo::ENCODE_GRAYSCALE;
  std::vector<std::vector<uint8_t>> rec[vexo::EP_COUNT];
  for (uint32_t n = 0; n < frames; ++n) {
    vexo_test::Frame420 f = vexo_test::make_frame(w, h, int(n) * 2, int(n), 4);
    vexo::EncoderPicture p{f.y.data(), w, f.cb.data(), f.cr.data(), w / 2, f.a.data(), w};
    ASSERT_TRUE(vexo::encoder_add_picture(enc, p));
    for (uint32_t pl = 0; pl < vexo::EP_COUNT; ++pl)
      rec[pl].push_back(vexo::encoder_recon(enc, vexo::EncoderPlane(pl)).pixels);
  }
  std::vector<uint8_t> image;
  ASSERT_TRUE(vexo::encoder_finish(enc, image));
  vexo::close_encoder(enc);

  // The engine reads from image, which stays in scope and unchanged until close_movie.
  vexo::MovieHandle* handle =
      vexo::open_movie(image.data(), vexo::OPEN_FROM_MEMORY | vexo::OPEN_NO_IO_THREAD |
                                         (alpha ? vexo::OPEN_ALPHA : 0));
  ASSERT_NE(handle, nullptr) << vexo::get_last_error();
  vexo::Movie* m = vexo::movie_of(handle);
  // Revisions f and g keep Cb in the first chroma slot, h and i keep Cr there, so the slot table
  // below swaps the pair.
  const bool cb_first = c.revision == 'f' || c.revision == 'g';
  // Engine slot -> encoder plane.
  const uint32_t slots[4][2] = {{vexo::PLANE_LUMA, vexo::EP_Y},
                                {vexo::PLANE_CHROMA_FIRST, cb_first ? vexo::EP_CB : vexo::EP_CR},
                                {vexo::PLANE_CHROMA_SECOND, cb_first ? vexo::EP_CR : vexo::EP_CB},
                                {vexo::PLANE_ALPHA, vexo::EP_ALPHA}};
  for (uint32_t n = 0; n < frames; ++n) {
    ASSERT_NE(vexo::begin_frame(m, 0), nullptr) << "frame " << n;
    vexo::decode_frame_parts(m, vexo::DECODE_MODE_ALL);
    vexo::end_frame(m, 0);
    const vexo::DecodedPlanes& dp = *m->frame_buffers;
    for (const auto& s : slots) {
      // Planes the movie was encoded without are skipped: alpha when its flag is off, both chroma
      // planes when grayscale is on.
      if ((s[0] == vexo::PLANE_ALPHA && !alpha) ||
          (s[0] != vexo::PLANE_LUMA && s[0] != vexo::PLANE_ALPHA && gray))
        continue;
      const vexo::PlaneSlot& slot = dp.sets[dp.current].planes[s[0]];
      bool chroma = s[0] == vexo::PLANE_CHROMA_FIRST || s[0] == vexo::PLANE_CHROMA_SECOND;
      uint32_t pw = chroma ? dp.chroma_width : dp.luma_width,
               ph = chroma ? dp.chroma_height : dp.luma_height;
      // The reconstruction pads chroma rows to a multiple of 16, so a chroma width of 36 has a
      // pitch of 48; luma and alpha rows are packed at their own width.
      uint32_t rp = chroma ? (pw + 15) & ~15u : pw;
      // Counting the differing pixels gives one failure line per plane instead of one per pixel.
      uint32_t bad = 0;
      for (uint32_t y = 0; y < ph; ++y)
        for (uint32_t x = 0; x < pw; ++x)
          bad += slot.pixels[y * slot.pitch + x] != rec[s[1]][n][y * rp + x];
      EXPECT_EQ(bad, 0u) << "frame " << n << " slot " << s[0];
    }
    vexo::next_frame(handle);
  }
  vexo::close_movie(handle);
}

INSTANTIATE_TEST_SUITE_P(Revisions, EnginePlayback,
                         ::testing::Values(EngineCase{'i', vexo::ENCODE_ALPHA}, EngineCase{'h', 0},
                                           EngineCase{'g', vexo::ENCODE_GRAYSCALE},
                                           EngineCase{
                                               'f', vexo::ENCODE_ALPHA | vexo::ENCODE_GRAYSCALE}));

}  // namespace
