// Writes the movie the installed-library test opens: movie.vxo, 30 flat
// grey pictures whose luma rises by 6 per frame from 16, with one silent
// sound track (id 5), and the same movie 777 bytes into embedded.bin.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sdk/encode/container_writer.h"
#include "sdk/encode/movie_encoder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: external_movie_writer DIR\n");
    return 2;
  }
  vexo::EncoderConfig c;
  c.width = 176;
  c.height = 144;
  c.rate_dividend = 25;
  c.rate_divider = 1;
  c.quality = 100;
  // The consumer looks this track up by position and checks its id 5 and rate 22050.
  c.tracks.push_back({5, 22050, 1, 16, vexo::AUDIO_CODEC_DFT, 75});
  vexo::MovieEncoder* enc = vexo::open_encoder(c);
  if (!enc) {
    std::fprintf(stderr, "external_movie_writer: %s\n", vexo::encoder_error());
    return 1;
  }
  // The chroma planes have half the width and height, and 128 is neutral, so the pictures are
  // grey.
  std::vector<uint8_t> y(176 * 144), chroma(88 * 72, 128);
  // One frame's worth of mono sound: 22050 samples / 25 frames = 882.
  std::vector<int16_t> silence(882, 0);
  for (uint32_t f = 0; f < 30; ++f) {
    std::fill(y.begin(), y.end(), uint8_t(16 + 6 * f));
    // Both chroma pointers share one plane, since both hold the same constant.
    vexo::EncoderPicture pic{y.data(), 176, chroma.data(), chroma.data(), 88, nullptr, 176};
    if (!vexo::encoder_add_picture(enc, pic) ||
        !vexo::encoder_add_audio(enc, 0, silence.data(), 882)) {
      std::fprintf(stderr, "external_movie_writer: %s\n", vexo::encoder_error());
      return 1;
    }
  }
  std::vector<uint8_t> movie;
  // The result is kept until the encoder is closed, so failure to finish closes it too.
  const bool finished = vexo::encoder_finish(enc, movie);
  vexo::close_encoder(enc);
  if (!finished) return 1;
  // The first 777 bytes keep the filler, so a reader that ignored the offset would find no movie
  // at byte 0.
  std::vector<uint8_t> embedded(777 + movie.size(), 0xAB);
  std::copy(movie.begin(), movie.end(), embedded.begin() + 777);
  std::string dir = argv[1];
  if (!vexo::write_file((dir + "/movie.vxo").c_str(), movie) ||
      !vexo::write_file((dir + "/embedded.bin").c_str(), embedded)) {
    std::fprintf(stderr, "external_movie_writer: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
