// Movies made by our encoder, opened from memory and decoded by the engine,
// then copied: the pixels follow from the encoder's reconstruction, with the
// chroma planes in the order each revision stores them.
#include <gtest/gtest.h>

#include <vexo/vexo.h>

#include "sdk/decode/playback/frame_cycle.h"
#include "sdk/decode/playback/movie.h"
#include "sdk/encode/movie_encoder.h"
#include "tests/convert/convert_reference.h"

namespace convert_test {
namespace {

TEST(MovieCopy, EveryRevisionShowsTheEncodedColours) {
  const uint32_t w = 40, h = 24;
  for (char revision : {'f', 'g', 'h', 'i'}) {
    vexo::EncoderConfig cfg;
    cfg.width = w, cfg.height = h, cfg.rate_dividend = 25, cfg.rate_divider = 1;
    cfg.revision = revision;
    cfg.flags = vexo::ENCODE_ALPHA;
    vexo::MovieEncoder* enc = vexo::open_encoder(cfg);
    ASSERT_NE(enc, nullptr) << vexo::encoder_error();
    // Strong, different chroma planes: a swap would show at once.
    std::vector<uint8_t> y(w * h), cb(w * h / 4), cr(w * h / 4), a(w * h);
    for (uint32_t i = 0; i < w * h; ++i) y[i] = uint8_t(60 + (i % w) * 3), a[i] = uint8_t(i * 7);
    // Cb stays within 60 to 79 and Cr within 205 to 220, so the two ranges never meet.
    for (uint32_t i = 0; i < w * h / 4; ++i)
      cb[i] = uint8_t(60 + i % 20), cr[i] = uint8_t(220 - i % 16);
    vexo::EncoderPicture pic{y.data(), w, cb.data(), cr.data(), w / 2, a.data(), w};
    ASSERT_TRUE(vexo::encoder_add_picture(enc, pic));
    // The expected pixels come from the encoder's reconstruction and not from the source planes,
    // so coding loss does not count as an error.
    const vexo::ReconPlane ry = vexo::encoder_recon(enc, vexo::EP_Y);
    const vexo::ReconPlane rcb = vexo::encoder_recon(enc, vexo::EP_CB);
    const vexo::ReconPlane rcr = vexo::encoder_recon(enc, vexo::EP_CR);
    const vexo::ReconPlane ra = vexo::encoder_recon(enc, vexo::EP_ALPHA);
    std::vector<uint8_t> image;
    ASSERT_TRUE(vexo::encoder_finish(enc, image));
    vexo::close_encoder(enc);

    vexo::MovieHandle* handle = vexo::open_movie(
        image.data(), vexo::OPEN_FROM_MEMORY | vexo::OPEN_NO_IO_THREAD | vexo::OPEN_ALPHA);
    ASSERT_NE(handle, nullptr) << vexo::get_last_error();
    vexo::Movie* m = vexo::movie_of(handle);
    // The test drives the single frame by hand: begin, decode all parts, end, and only then copy.
    ASSERT_NE(vexo::begin_frame(m, 0), nullptr);
    vexo::decode_frame_parts(m, vexo::DECODE_MODE_ALL);
    vexo::end_frame(m, 0);

    // The pitch is exactly w * 4 = 160 bytes with no padding, which is why a pixel can be found
    // below as (r * w + x) * 4.
    std::vector<uint8_t> buf(w * 4 * h, 0);
    vexo::copy_to_buffer(handle, buf.data(), int32_t(w * 4), h, m->width, m->height,
                         SURFACE_BGRA32 | COPY_FULL | COPY_NO_SKIP);
    uint32_t bad = 0;
    for (uint32_t r = 0; r < h; ++r)
      for (uint32_t x = 0; x < w; ++x) {
        // Each chroma sample serves a 2x2 group of pixels: x = 5, r = 3 reads row 1, column 2. The
        // index is built from the Cb pitch and used for Cr too, so both planes must have the same
        // pitch.
        const uint32_t ci = (r / 2) * rcb.pitch + x / 2;
        uint32_t want = simd_pixel(SURFACE_BGRA32, ry.pixels[r * ry.pitch + x], rcb.pixels[ci],
                                   rcr.pixels[ci], ra.pixels[r * ra.pitch + x], true, 0, 0);
        uint32_t got;
        std::memcpy(&got, &buf[(r * w + x) * 4], 4);
        // Mismatches are counted and reported once per revision, because a swapped plane would
        // otherwise print up to 960 failures.
        bad += got != want;
      }
    EXPECT_EQ(bad, 0u) << "revision " << revision;
    vexo::close_movie(handle);
  }
}

}  // namespace
}  // namespace convert_test
