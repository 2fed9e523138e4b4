// seqgen: writes the test sequences (pans and zooms across a photograph,
// flat areas, text, noise, a fade, a scene cut) and the pictures and sound
// of the logo and demo movies, so that anyone can make them again.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "tools/seqgen/media_files.h"
#include "tools/seqgen/pictures.h"

using namespace seqgen;

namespace {

const char kUsage[] =
    "usage: seqgen SEQUENCE OUT.y4m [--size WxH] [--frames N] [--photo FILE] [--wav OUT.wav]\n"
    "       seqgen all DIR [--size WxH] [--frames N] [--photo FILE]\n"
    "sequences: photo-still photo-pan photo-zoom fade cut flat text noise logo demo\n"
    "The photo sequences use a photograph from the mate-backgrounds package by default.\n";

// The two flags tell a stated value from a default: demo puts in its own 320 x 240 and 100 frames
// unless the user gave others.
struct Options {
  uint32_t w = 640, h = 360, frames = 60;
  bool size_given = false, frames_given = false;
  std::string photo = kDefaultPhoto, wav;
};

// Stereo tone: a slow chord with a tremolo, different in each channel.
std::vector<int16_t> demo_tone(uint32_t rate, double seconds) {
  size_t n = size_t(rate * seconds);
  std::vector<int16_t> s(2 * n);
  for (size_t i = 0; i < n; ++i) {
    double t = double(i) / rate;
    // Ramps up over the first quarter second and down over the last, so the tone starts and ends
    // without a click. Of 4 seconds, t = 3.9 gives 0.4.
    double env = std::min(1.0, std::min(t * 4, (seconds - t) * 4));
    double l = std::sin(2 * M_PI * 440 * t) + 0.5 * std::sin(2 * M_PI * 660 * t);
    double r = std::sin(2 * M_PI * 554.37 * t) + 0.5 * std::sin(2 * M_PI * 880 * t);
    double trem = 0.8 + 0.2 * std::sin(2 * M_PI * 3 * t);
    // The two sines add up to at most 1.5, so the peak is 7000 * 1.5 = 10500, well inside 16 bits.
    s[2 * i] = int16_t(std::lround(7000 * env * trem * l));
    s[2 * i + 1] = int16_t(std::lround(7000 * env * trem * r));
  }
  return s;
}

// Chooses a draw function by name, then runs one loop that draws and writes every frame. The
// options come by value because logo and demo change them, which must not reach the next sequence
// of an "all" run. Gives 0, 1 when a file fails, or 2 for an unknown name.
int write_sequence(const std::string& name, const std::string& out, Options o) {
  std::function<void(uint32_t, Yuv&)> draw;
  uint32_t num = 25, den = 1;
  Photo photo;
  std::string err;
  const bool uses_photo = name.rfind("photo", 0) == 0 || name == "fade" || name == "cut";
  if (uses_photo && !load_photo(o.photo, photo, err)) {
    std::fprintf(stderr, "seqgen: %s\n", err.c_str());
    return 1;
  }
  // Photo pixels per output pixel so that the picture shows 60 % of the width.
  const double base = uses_photo ? photo.w / (o.w / 0.6) : 1.0;
  // Left and top edge, in photo pixels, of a centred view at scale s. For a photo 3840 wide and
  // output 640 wide, base is 3.6, the view covers 2304 photo pixels and starts at 768.
  auto centre_x = [&](double s) { return (photo.w - o.w * s) / 2; };
  auto centre_y = [&](double s) { return (photo.h - o.h * s) / 2; };
  if (name == "photo-still") {
    draw = [&](uint32_t, Yuv& p) { sample_photo(photo, centre_x(base), centre_y(base), base, p); };
  } else if (name == "photo-pan") {
    // A slow pan: 1.5 output pixels per frame to the right, 0.5 down.
    draw = [&](uint32_t f, Yuv& p) {
      // Starts 40 output pixels left of the centred view and 20 above it; at frame 59 it is 48.5
      // right and 9.5 below.
      sample_photo(photo, centre_x(base) - 40 * base + 1.5 * base * f,
                   centre_y(base) - 20 * base + 0.5 * base * f, base, p);
    };
  } else if (name == "photo-zoom") {
    draw = [&](uint32_t f, Yuv& p) {
      // The view shrinks by 0.5 % a frame, to about 74 % at frame 59, and its corner is worked out
      // again for each s so that the zoom stays centred.
      double s = base * std::pow(0.995, f);
      sample_photo(photo, centre_x(s), centre_y(s), s, p);
    };
  } else if (name == "fade") {
    draw = [&](uint32_t f, Yuv& p) {
      sample_photo(photo, centre_x(base), centre_y(base), base, p);
      // Falls from 1 at the first frame to 0 at the last; the max avoids dividing by zero for a
      // single frame. Chroma fades towards 128, its neutral value, so the end is black and not
      // tinted.
      double k = 1.0 - double(f) / std::max<uint32_t>(1, o.frames - 1);
      for (auto& v : p.y) v = uint8_t(std::lround(v * k));
      for (auto& v : p.u) v = uint8_t(std::lround(128 + (v - 128) * k));
      for (auto& v : p.v) v = uint8_t(std::lround(128 + (v - 128) * k));
    };
  } else if (name == "cut") {
    draw = [&](uint32_t f, Yuv& p) {
      // Of 60 frames, 0 to 29 show the photo and 30 onwards the flat scene. The photo moves by one
      // of its own pixels a frame, not an output pixel.
      if (f < o.frames / 2)
        sample_photo(photo, centre_x(base) + f, centre_y(base), base, p);
      else
        draw_flat(f, p);
    };
  } else if (name == "flat") {
    draw = draw_flat;
  } else if (name == "text") {
    draw = draw_text;
  } else if (name == "noise") {
    draw = draw_noise;
  } else if (name == "logo") {
    // Must match the canvas size fixed in draw_logo, as the file header is written from these
    // values.
    o.w = 224, o.h = 252, o.frames = 1, num = 10;
    draw = [](uint32_t, Yuv& p) { draw_logo(p); };
  } else if (name == "demo") {
    if (!o.size_given) o.w = 320, o.h = 240;
    if (!o.frames_given) o.frames = 100;
    draw = draw_demo;
  } else {
    std::fprintf(stderr, "seqgen: unknown sequence '%s'\n%s", name.c_str(), kUsage);
    return 2;
  }
  Y4mWriter w;
  if (!w.open(out, o.w, o.h, num, den)) {
    std::fprintf(stderr, "seqgen: %s: cannot create the file\n", out.c_str());
    return 1;
  }
  Yuv pic;
  pic.resize(o.w, o.h);
  for (uint32_t f = 0; f < o.frames; ++f) {
    draw(f, pic);
    if (!w.write(pic)) {
      std::fprintf(stderr, "seqgen: %s: write error\n", out.c_str());
      w.close();
      return 1;
    }
  }
  if (!w.close()) return 1;
  if (!o.wav.empty()) {
    // Makes the sound as long as the pictures: 100 frames at 25 a second give 4 seconds.
    if (!write_wav(o.wav, 44100, 2, demo_tone(44100, double(o.frames) * den / num))) {
      std::fprintf(stderr, "seqgen: %s: cannot write the file\n", o.wav.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(kUsage, argc > 1 && !std::strcmp(argv[1], "--help") ? stdout : stderr);
    return argc > 1 && !std::strcmp(argv[1], "--help") ? 0 : 2;
  }
  Options o;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    // Every option takes a value, so this is checked before the name is looked at.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "seqgen: %s needs a value\n", a.c_str());
      return 2;
    }
    std::string v = argv[++i];
    if (a == "--size") {
      if (std::sscanf(v.c_str(), "%ux%u", &o.w, &o.h) != 2 || !o.w || !o.h) {
        std::fprintf(stderr, "seqgen: bad --size '%s'\n", v.c_str());
        return 2;
      }
      o.size_given = true;
    } else if (a == "--frames") {
      o.frames = uint32_t(std::strtoul(v.c_str(), nullptr, 10));
      o.frames_given = true;
      if (!o.frames) return 2;
    } else if (a == "--photo") {
      o.photo = v;
    } else if (a == "--wav") {
      o.wav = v;
    } else {
      std::fprintf(stderr, "seqgen: unknown option '%s'\n", a.c_str());
      return 2;
    }
  }
  std::string name = argv[1];
  if (name == "all") {
    // A sequence that fails does not stop the rest, but its code stays in the result.
    int rc = 0;
    for (const char* s :
         {"photo-still", "photo-pan", "photo-zoom", "fade", "cut", "flat", "text", "noise"})
      rc |= write_sequence(s, std::string(argv[2]) + "/" + s + ".y4m", o);
    return rc;
  }
  return write_sequence(name, argv[2], o);
}
