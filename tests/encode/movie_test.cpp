// Whole movies from the encoder interface, read back through the container
// reader, the frame packet walk, and the engine's video and audio decoders.
#include <gtest/gtest.h>

#include <vexo/movie.h>

#include <cstring>

#include "sdk/decode/input/container.h"
#include "sdk/encode/movie_encoder.h"
#include "tests/encode/audio_decode_check.h"
#include "tests/encode/audio_signal.h"
#include "tests/encode/synthetic.h"
#include "tests/encode/video_decode_check.h"

namespace {

// Builds complete movies with two audio tracks and moving pictures, then takes the image apart
// again. The encoder's reconstructions and keyframe flags are kept per frame as the reference. The
// header, track table and index are checked first, because the index then supplies the byte range
// of each packet. Packets are split in frame order: audio parts go through a callback to one
// decoder per track, and the video part goes to the engine's decoder, whose planes must equal the
// reconstruction. A second test covers configurations the encoder refuses.
struct MovieCase {
  char revision;
  uint32_t flags;
  uint32_t w, h, frames;
};

// Context passed through the packet walk to on_audio. It borrows the decoders, and ok stays false
// once any part has failed.
struct Sinks {
  std::vector<vexo_test::TrackDecoder>* decoders;
  bool ok = true;
};

// slot indexes the decoder list, so the decoders must stand in the order of the played tracks. A
// return of 0xFFFFFFFF means the part did not decode.
void on_audio(void* ctx, uint32_t slot, const uint8_t* part, uint32_t size) {
  Sinks* s = static_cast<Sinks*>(ctx);
  if ((*s->decoders)[slot].decode_part(part, size) == 0xFFFFFFFFu) s->ok = false;
}

class Movie : public ::testing::TestWithParam<MovieCase> {};

TEST_P(Movie, ContainerAndDecodersGiveBackWhatWasEncoded) {
  const MovieCase c = GetParam();
  vexo::EncoderConfig cfg;
  cfg.width = c.w;
  cfg.height = c.h;
  cfg.rate_dividend = 30000;
  cfg.rate_divider = 1001;
  cfg.revision = c.revision;
  cfg.flags = c.flags;
  cfg.keyframe_interval = 3;
  // The two tracks differ in id, rate, channel count, sample size and codec, so a mix-up between
  // them shows in the track table or in the sound.
  cfg.tracks = {{7, 44100, 2, 16, vexo::AUDIO_CODEC_DFT, 75},
                {3, 22050, 1, 8, vexo::AUDIO_CODEC_DCT, 60}};
  vexo::MovieEncoder* enc = vexo::open_encoder(cfg);
  ASSERT_NE(enc, nullptr) << vexo::encoder_error();
  // The shortest movie, 36 frames at 30000/1001, lasts about 1.2 s, longer than either track, so
  // both must arrive in full.
  std::vector<int16_t> a0 = vexo_test::music_signal(44100, 2, 1.0),
                       a1 = vexo_test::music_signal(22050, 1, 0.4, 9);
  // The length counts samples per channel: the stereo track has 88200 values and passes 44100.
  ASSERT_TRUE(vexo::encoder_add_audio(enc, 0, a0.data(), uint32_t(a0.size() / 2)));
  ASSERT_TRUE(vexo::encoder_add_audio(enc, 1, a1.data(), uint32_t(a1.size())));
  const bool alpha = c.flags & vexo::ENCODE_ALPHA, gray = c.flags & vexo::ENCODE_GRAYSCALE;
  std::vector<std::vector<uint8_t>> recon_y, recon_a, recon_c;
  std::vector<bool> keys;
  for (uint32_t n = 0; n < c.frames; ++n) {
    vexo_test::Frame420 f = vexo_test::make_frame(c.w, c.h, int(n), int(n) / 2, 5);
    vexo::EncoderPicture pic{f.y.data(),    c.w,        f.cb.data(), f.cr.data(),
                             (c.w + 1) / 2, f.a.data(), c.w};
    ASSERT_TRUE(vexo::encoder_add_picture(enc, pic));
    recon_y.push_back(vexo::encoder_recon(enc, vexo::EP_Y).pixels);
    recon_a.push_back(vexo::encoder_recon(enc, vexo::EP_ALPHA).pixels);
    recon_c.push_back(vexo::encoder_recon(enc, vexo::EP_CB).pixels);
    keys.push_back(vexo::encoder_last_keyframe(enc));
  }
  std::vector<uint8_t> image;
  ASSERT_TRUE(vexo::encoder_finish(enc, image));
  vexo::close_encoder(enc);

  // Header and index.
  ASSERT_GE(image.size(), vexo::HEADER_BYTES);
  vexo::ContainerHeader h = vexo::parse_header(image.data());
  EXPECT_EQ(vexo::check_header(h, false), nullptr);
  EXPECT_EQ(h.signature, vexo::signature_word(c.revision));
  EXPECT_EQ(h.file_size_minus_8 + 8, image.size());
  EXPECT_EQ(h.frame_count, c.frames);
  EXPECT_EQ(h.index_capacity, c.frames);
  EXPECT_EQ(h.width, c.w);
  EXPECT_EQ(h.audio_track_count, 2u);
  EXPECT_EQ(h.video_flags & vexo::VIDEO_FLAG_ALPHA, alpha ? vexo::VIDEO_FLAG_ALPHA : 0u);
  EXPECT_EQ(h.video_flags & vexo::VIDEO_FLAG_GRAYSCALE, gray ? vexo::VIDEO_FLAG_GRAYSCALE : 0u);
  // The table is stored by field, with one 32-bit word per track in each: rate and flags at bytes
  // 8 and 12, ids at 16 and 20. With two tracks the index therefore starts at byte 24.
  const uint8_t* t = image.data() + vexo::HEADER_BYTES;
  EXPECT_EQ(vexo::load_u32le(t + 8),
            44100u | vexo::AUDIO_FLAG_VARIANT_A | vexo::AUDIO_FLAG_STEREO | vexo::AUDIO_FLAG_16BIT);
  // Mono and 8-bit have no flag of their own; they show as the stereo and 16-bit flags being
  // absent.
  EXPECT_EQ(vexo::load_u32le(t + 12), 22050u | vexo::AUDIO_FLAG_VARIANT_B);
  EXPECT_EQ(vexo::load_u32le(t + 16), 7u);
  EXPECT_EQ(vexo::load_u32le(t + 20), 3u);
  const uint32_t* index = reinterpret_cast<const uint32_t*>(t + 24);
  uint32_t rate = 0, rate_frame = 0;
  EXPECT_TRUE(vexo::check_index(index, c.frames, h.frame_rate_dividend, h.frame_rate_divider, &rate,
                                &rate_frame));
  // Bit 0 of an index entry marks a keyframe and is masked off to get the offset. There is one
  // entry more than there are frames, so 40 frames take 164 bytes of index before the first
  // packet.
  EXPECT_EQ(index[0] & ~1u, vexo::HEADER_BYTES + 24 + 4 * (c.frames + 1));
  EXPECT_EQ(index[c.frames] & ~1u, image.size());
  uint32_t largest = 0;
  for (uint32_t n = 0; n < c.frames; ++n) {
    // A packet's size is the distance to the next entry; the extra last entry, equal to the file
    // size, closes the final packet.
    largest = std::max(largest, (index[n + 1] & ~1u) - (index[n] & ~1u));
    EXPECT_EQ((index[n] & 1) != 0, bool(keys[n])) << "frame " << n;
  }
  EXPECT_EQ(h.largest_frame_size, largest);
  EXPECT_TRUE(keys[0]);

  // Frames.
  vexo_test::EngineFrames dec(c.w, c.h, c.frames, c.revision, alpha, gray);
  std::vector<vexo_test::TrackDecoder> audio;
  audio.emplace_back(44100, 2, false);
  audio.emplace_back(22050, 1, true);
  // Both tracks are selected in file order, so slot 0 reaches the stereo decoder and slot 1 the
  // mono one.
  const uint32_t played[2] = {0, 1};
  Sinks sinks{&audio};
  for (uint32_t n = 0; n < c.frames; ++n) {
    uint32_t start = index[n] & ~1u, end = index[n + 1] & ~1u;
    std::vector<uint8_t> packet(image.begin() + start, image.begin() + end);
    vexo::PacketVideo v = vexo::split_frame_packet(packet.data(), uint32_t(packet.size()), 2,
                                                   played, 2, on_audio, &sinks);
    ASSERT_NE(v.start, nullptr);
    // Frames must be decoded in order and without gaps, since those that are not keyframes build
    // on earlier pictures.
    dec.decode(std::vector<uint8_t>(v.start, v.end));
    vexo::ReconPlane r;
    r.width = dec.planes.luma_width;
    r.height = dec.planes.luma_height;
    r.pitch = r.width;
    r.pixels = recon_y[n];
    EXPECT_EQ(vexo_test::plane_mismatches(dec.slot(vexo::PLANE_LUMA), r), 0u) << "frame " << n;
    if (alpha) {
      r.pixels = recon_a[n];
      EXPECT_EQ(vexo_test::plane_mismatches(dec.slot(vexo::PLANE_ALPHA), r), 0u) << "frame " << n;
    }
    if (!gray) {
      r.width = dec.planes.chroma_width;
      r.height = dec.planes.chroma_height;
      // Chroma rows are padded to a multiple of 16 in the reconstruction, so a width of 25 gives a
      // pitch of 32.
      r.pitch = (r.width + 15) & ~15u;
      r.pixels = recon_c[n];
      // Only Cb was saved, so the slot that holds Cb in this revision is the one compared.
      bool cb_first = c.revision == 'f' || c.revision == 'g';
      EXPECT_EQ(vexo_test::plane_mismatches(
                    dec.slot(cb_first ? vexo::PLANE_CHROMA_FIRST : vexo::PLANE_CHROMA_SECOND), r),
                0u)
          << "frame " << n;
    }
  }
  EXPECT_TRUE(sinks.ok);
  // All of both tracks arrived (whole blocks: at least the input).
  EXPECT_GE(audio[0].pcm.size(), a0.size());
  EXPECT_GE(audio[1].pcm.size(), a1.size());
  // The segment lengths are 20 ms of interleaved samples: 882 times 2 channels at 44100 Hz, and
  // 441 at 22050 Hz mono.
  EXPECT_GT(vexo_test::segmental_snr(a0, audio[0].pcm, 1764), 18.0);
  EXPECT_GT(vexo_test::segmental_snr(a1, audio[1].pcm, 441), 15.0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Movie,
    ::testing::Values(MovieCase{'i', 0, 64, 48, 40}, MovieCase{'h', vexo::ENCODE_ALPHA, 50, 30, 40},
                      MovieCase{'g', vexo::ENCODE_GRAYSCALE, 32, 32, 36},
                      MovieCase{'f', vexo::ENCODE_ALPHA | vexo::ENCODE_GRAYSCALE, 40, 24, 36}));

// Each case breaks a single limit and keeps the other values valid, so a refusal can be traced to
// that one value.
TEST(MovieLimits, RefusedConfigurationsSayWhy) {
  struct Bad {
    uint32_t w, h, rate, channels, bits;
    char revision;
  } cases[] = {{32768, 16, 44100, 2, 16, 'i'}, {16, 0, 44100, 2, 16, 'i'},
               {16, 16, 65536, 2, 16, 'i'},    {16, 16, 44100, 3, 16, 'i'},
               {16, 16, 44100, 2, 24, 'i'},    {16, 16, 44100, 2, 16, 'j'}};
  for (const Bad& b : cases) {
    vexo::EncoderConfig cfg;
    cfg.width = b.w;
    cfg.height = b.h;
    cfg.rate_dividend = 25;
    cfg.rate_divider = 1;
    cfg.revision = b.revision;
    cfg.tracks = {{0, b.rate, b.channels, b.bits, vexo::AUDIO_CODEC_DFT, 75}};
    vexo::MovieEncoder* e = vexo::open_encoder(cfg);
    EXPECT_EQ(e, nullptr) << b.w << "x" << b.h << " " << b.rate;
    EXPECT_STRNE(vexo::encoder_error(), "");
    // The checks above do not stop the loop, so an encoder that opened against expectation is
    // released here.
    vexo::close_encoder(e);
  }
  // A movie without pictures is not a movie.
  vexo::EncoderConfig ok;
  ok.width = 16, ok.height = 16, ok.rate_dividend = 25, ok.rate_divider = 1;
  vexo::MovieEncoder* e = vexo::open_encoder(ok);
  ASSERT_NE(e, nullptr);
  std::vector<uint8_t> image;
  // A refused finish does not release the encoder, so it still has to be closed.
  EXPECT_FALSE(vexo::encoder_finish(e, image));
  vexo::close_encoder(e);
}

}  // namespace
