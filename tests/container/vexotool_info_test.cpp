/*
 * Runs the vexotool program as a child process and checks its exit status, standard output and
 * standard error, mainly for the info command. Each test builds a movie in memory, stores it in a
 * TempFile and passes the path through info or vexotool, which collect the results in a ToolRun.
 * Expected text is either written out or computed from the same layout with the library's own
 * index and header functions. The tests fix exact wording and exit codes: 0 for success, 1 for a
 * refused file and 2 for a wrong command line. The JSON test also needs python3 on the path.
 */
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <vexo/movie.h>

#include "sdk/decode/input/container.h"
#include "sdk/encode/container_writer.h"
#include "tests/container/movie_fixtures.h"

namespace {

using vexo::ContainerHeader;
using vexo_test::TempFile;

// status is the exit code, or -1 when the command did not exit normally, for instance when a
// signal ended it.
struct ToolRun {
  int status;
  std::string out, err;
};

// A missing or empty file gives an empty string, so callers that care about the difference must
// check the status too.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The command goes through the shell, with the redirections added after args. When args holds a
// pipeline they apply to its last command, and the status is that command's as well; an error from
// vexotool earlier in the pipe then shows up only through what the last command makes of its
// input.
ToolRun vexotool(const std::string& args) {
  TempFile out("tool-out"), err("tool-err");
  std::string command =
      std::string("'") + VEXOTOOL_PATH + "' " + args + " >'" + out.path + "' 2>'" + err.path + "'";
  int raw = std::system(command.c_str());
  // Both files are read before the TempFile destructors remove them, since the result is built
  // before the locals go.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out.path), slurp(err.path)};
}

// extra is appended outside the quotes, so it must bring its own leading space.
ToolRun info(const std::string& path, const std::string& extra = "") {
  return vexotool("info '" + path + "'" + extra);
}

TEST(VexotoolInfo, PrintsTheHeaderTracksAndRate) {
  vexo::MovieLayout l = vexo_test::patterned_movie({100, 200, 300, 400}, 320, 240, 30000, 1001);
  l.revision = 'h';
  l.video_flags = vexo::VIDEO_FLAG_ALPHA | (3u << 28);
  // Two more slots than frames, so that index_capacity and frame_count print different numbers.
  l.index_capacity = 6;
  // The tracks cover each codec name: variant A prints dft, B prints dct, both together print dft,
  // and neither prints none. The sample rate sits in the same word as the flags, and the last
  // field is the printed id, which need not follow the track order.
  l.tracks = {
      {8192, vexo::AUDIO_FLAG_VARIANT_A | vexo::AUDIO_FLAG_STEREO | vexo::AUDIO_FLAG_16BIT | 44100,
       0},
      {2048, vexo::AUDIO_FLAG_VARIANT_B | 22050, 7},
      {512, vexo::AUDIO_FLAG_VARIANT_A | vexo::AUDIO_FLAG_VARIANT_B | 11025, 3},
      {0, 8000, 9}};
  // With four tracks, each packet gets four audio parts, all empty here, ahead of the picture
  // bytes.
  for (auto& f : l.frames) f.packet = vexo::frame_packet({{}, {}, {}, {}}, f.packet);
  std::vector<uint8_t> bytes = vexo::container_finish(l);
  TempFile f("info", bytes);
  ToolRun r = info(f.path);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<uint32_t> index = vexo::layout_index(l);
  uint32_t rate = 0, frame = 0;
  // The expected rate comes from check_index on the same index, so this test shows that the tool
  // reports the library's result; OneFrameMovieRate pins an actual number.
  ASSERT_TRUE(vexo::check_index(index.data(), 4, 30000, 1001, &rate, &frame));
  ContainerHeader h = vexo::layout_header(l);
  std::string expected =
      "signature: VXOh\n"
      "frame_count: 4\n"
      "largest_frame_size: " +
      std::to_string(h.largest_frame_size) +
      "\n"
      "index_capacity: 6\n"
      "width: 320\n"
      "height: 240\n"
      "frame_rate: 30000/1001\n"
      "video_flags: 0x30100000\n"
      "audio_track_count: 4\n"
      "track 0: id=0 rate=44100 channels=2 bits=16 codec=dft buffer_bytes=8192\n"
      "track 1: id=7 rate=22050 channels=1 bits=8 codec=dct buffer_bytes=2048\n"
      "track 2: id=3 rate=11025 channels=1 bits=8 codec=dft buffer_bytes=512\n"
      "track 3: id=9 rate=8000 channels=1 bits=8 codec=none buffer_bytes=0\n"
      "highest_rate: " +
      std::to_string(rate) +
      "\n"
      "highest_rate_frame: 0\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");

  // The same movie inside a larger file.
  std::vector<uint8_t> outer(4099 + bytes.size(), 0xEE);
  // Offsets in the index count from the start of the movie, so the listing must not change when
  // the movie sits at 4099, an odd position.
  std::copy(bytes.begin(), bytes.end(), outer.begin() + 4099);
  TempFile g("info-offset", outer);
  ToolRun o = info(g.path, " --offset 4099");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, expected);
  // One byte early, the signature would begin with a 0xEE filler byte, so the file is refused
  // before anything is printed.
  ToolRun wrong = info(g.path, " --offset 4098");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "Not a Vexo file.\n");
  EXPECT_EQ(wrong.out, "");
}

// Reads `info --json` (with --frames) and prints it back in the plain
// listing's form, then one line per frame as `info --frames` does.
const char kJsonToPlain[] = R"PY(
import json, sys
d = json.load(sys.stdin)
print("signature: %s" % d["signature"])
for k in ("frame_count", "largest_frame_size", "index_capacity", "width", "height"):
    print("%s: %d" % (k, d[k]))
print("frame_rate: %d/%d" % (d["frame_rate"]["dividend"], d["frame_rate"]["divider"]))
print("video_flags: 0x%08X" % d["video_flags"])
print("audio_track_count: %d" % d["audio_track_count"])
for t in d["tracks"]:
    print("track %d: id=%d rate=%d channels=%d bits=%d codec=%s buffer_bytes=%d" % (
        t["index"], t["id"], t["rate"], t["channels"], t["bits"], t["codec"], t["buffer_bytes"]))
print("highest_rate: %d" % d["highest_rate"])
print("highest_rate_frame: %d" % d["highest_rate_frame"])
if d["complete_frames"] < d["frame_count"]:
    print("complete_frames: %d" % d["complete_frames"])
print("keyframes: %d" % d["keyframes"])
for f in d.get("frames", []):
    print("frame %d: offset=%d size=%d keyframe=%d%s" % (f["frame"], f["offset"], f["size"],
          f["keyframe"], (" audio=" + ",".join(str(a) for a in f["audio"])) if d["tracks"] else ""))
)PY";

TEST(VexotoolInfo, JsonAndFramesHoldWhatThePlainListingAndTheIndexSay) {
  vexo::MovieLayout l = vexo_test::patterned_movie({100, 200, 300, 400, 50}, 96, 64, 25, 1);
  l.tracks = {
      {8192, vexo::AUDIO_FLAG_VARIANT_A | vexo::AUDIO_FLAG_STEREO | vexo::AUDIO_FLAG_16BIT | 44100,
       4},
      {2048, vexo::AUDIO_FLAG_VARIANT_B | 22050, 7}};
  // A second keyframe besides the first. Both lie before the cut made below, so the count stays 2
  // in both rounds.
  l.frames[3].keyframe = true;
  std::vector<std::vector<uint32_t>> parts;
  for (size_t i = 0; i < l.frames.size(); ++i) {
    // Sizes for the first track run 0, 37, 74, 21, 58 and for the second 5, 6, 0, 8, 9, so each
    // track has one frame without sound.
    const uint32_t a = uint32_t(i * 37 % 90), b = i == 2 ? 0 : uint32_t(5 + i);
    parts.push_back({a, b});
    l.frames[i].packet = vexo::frame_packet(
        {std::vector<uint8_t>(a, uint8_t(i)), std::vector<uint8_t>(b, 0x55)}, l.frames[i].packet);
  }
  std::vector<uint8_t> bytes = vexo::container_finish(l);
  const std::vector<uint32_t> index = vexo::layout_index(l);
  // Whole, and cut inside its last frame.
  for (size_t cut : {size_t(0), size_t(20)}) {
    SCOPED_TRACE(cut);
    // The last packet holds at least its 50 picture bytes, so removing 20 leaves it incomplete and
    // four frames whole.
    const uint32_t frames = cut ? 4 : 5;
    TempFile f("info-json", std::vector<uint8_t>(bytes.begin(), bytes.end() - long(cut)));
    // The size is reduced by one to keep the string's terminating zero out of the Python source.
    TempFile script("json-to-plain",
                    std::vector<uint8_t>(kJsonToPlain, kJsonToPlain + sizeof kJsonToPlain - 1));
    ToolRun plain = info(f.path), listed = info(f.path, " --frames");
    ToolRun json =
        vexotool("info --json --frames '" + f.path + "' | python3 '" + script.path + "'");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(listed.status, 0) << listed.err;
    ASSERT_EQ(json.status, 0) << json.err;
    std::string want_frames;
    // Bit 0 of an index entry is the keyframe flag and must be masked off before offsets are
    // subtracted. Frames are numbered from 1 in the listing, while index and parts count from 0.
    for (uint32_t i = 0; i < frames; ++i)
      want_frames +=
          "frame " + std::to_string(i + 1) + ": offset=" + std::to_string(index[i] & ~1u) +
          " size=" + std::to_string((index[i + 1] & ~1u) - (index[i] & ~1u)) +
          " keyframe=" + std::to_string(index[i] & 1u) + " audio=" + std::to_string(parts[i][0]) +
          "," + std::to_string(parts[i][1]) + "\n";
    EXPECT_EQ(listed.out, want_frames);
    // The plain listing has no keyframe count, so that line is added here. For the cut file the
    // script also prints complete_frames, which must then agree with the plain listing.
    EXPECT_EQ(json.out, plain.out + "keyframes: 2\n" + want_frames);
  }
  // Without --frames the object has no frame list, and still parses.
  TempFile f("info-json-plain", bytes);
  // json.tool exits with an error on malformed JSON, and its output puts a space after each colon,
  // which the keyframes search below relies on.
  ToolRun tool = vexotool("info --json '" + f.path + "' | python3 -m json.tool");
  EXPECT_EQ(tool.status, 0) << tool.err;
  EXPECT_EQ(tool.out.find("\"frames\""), std::string::npos);
  EXPECT_NE(tool.out.find("\"keyframes\": 2"), std::string::npos) << tool.out;
}

TEST(VexotoolInfo, OneFrameMovieRate) {
  // 224 × 252 at 10 fps, index entries 53 (offset 52, keyframe) and 14848.
  ContainerHeader h{};
  h.signature = vexo::signature_word('i');
  h.frame_count = 1;
  h.index_capacity = 1;
  // The 44-byte header and two index entries end at 52, where the only frame starts; it runs to
  // the end of the file at 14848.
  h.file_size_minus_8 = 14848 - 8;
  h.largest_frame_size = 14848 - 52;
  h.width = 224;
  h.height = 252;
  h.frame_rate_dividend = 10;
  h.frame_rate_divider = 1;
  TempFile f("info-one",
             vexo::write_container(h, {}, {53, 14848}, std::vector<uint8_t>(14848 - 52)));
  ToolRun r = info(f.path);
  EXPECT_EQ(r.status, 0) << r.err;
  // The expected rate uses the raw entries, flag bit included: 14848 - 53 = 14795, times 10 frames
  // per second is 147950. With the bit masked off it would be 147960.
  EXPECT_NE(r.out.find("\nhighest_rate: 147950\nhighest_rate_frame: 0\n"), std::string::npos)
      << r.out;
}

// One change to valid_header and the outcome it must have. The lambdas in the table capture
// nothing, which lets them convert to the plain function pointer; error leaves out the newline
// that the tool prints.
struct Refusal {
  const char* what;
  void (*change)(ContainerHeader& h);
  const char* error;  // null: accepted
};

// Limits are tested from both sides where it matters: the largest accepted value has a null error
// and the next one up is refused.
const Refusal kRefusals[] = {
    {"revision j", [](ContainerHeader& h) { h.signature = vexo::signature_word('j'); },
     "Not a Vexo file."},
    {"no frames", [](ContainerHeader& h) { h.frame_count = 0; },
     "The file doesn't contain any compressed frames yet."},
    {"capacity 1,000,000",
     [](ContainerHeader& h) {
       h.index_capacity = 1000000;
       // The size grows with the index, 1,000,001 entries of 4 bytes, so the header stays
       // consistent. The file of 4,000,056 bytes is still under the default limit of
       // container_for_header.
       h.file_size_minus_8 = 44 + 4 * 1000001 + 8 - 8;
     },
     nullptr},
    {"capacity 1,000,001",
     [](ContainerHeader& h) {
       h.index_capacity = 1000001;
       // The size is again consistent, which leaves the capacity itself as the reason for refusal.
       h.file_size_minus_8 = 44 + 4 * 1000002 + 8 - 8;
     },
     "The file has a corrupt header."},
    {"capacity below frame count", [](ContainerHeader& h) { h.index_capacity = 3; },
     "The file has a corrupt header."},
    {"largest frame beyond file",
     [](ContainerHeader& h) { h.largest_frame_size = h.file_size_minus_8 + 1; },
     "The file has a corrupt header."},
    {"257 tracks",
     [](ContainerHeader& h) {
       h.audio_track_count = 257;
       // 257 tracks of 12 bytes need 3084 bytes, so a size of 1 MiB rules out a refusal for lack
       // of room.
       h.file_size_minus_8 = 1 << 20;
     },
     "The file has a corrupt header."},
    {"table beyond file",
     [](ContainerHeader& h) {
       h.audio_track_count = 3;
       // The header, three tracks and five index entries take 44 + 36 + 20 = 100 bytes, but the
       // size field allows only 63 + 8 = 71.
       h.file_size_minus_8 = 4 * 4 * 4 - 1;
     },
     "The file has a corrupt header."},
    {"width 32767", [](ContainerHeader& h) { h.width = 32767; }, nullptr},
    {"width 32768", [](ContainerHeader& h) { h.width = 32768; }, "The file has a corrupt header."},
    {"height 32767", [](ContainerHeader& h) { h.height = 32767; }, nullptr},
    {"height 32768", [](ContainerHeader& h) { h.height = 32768; },
     "The file has a corrupt header."},
    {"rate dividend 0", [](ContainerHeader& h) { h.frame_rate_dividend = 0; },
     "The file has a corrupt header."},
    {"rate divider 0", [](ContainerHeader& h) { h.frame_rate_divider = 0; },
     "The file has a corrupt header."},
};

TEST(VexotoolInfo, RefusesWithTheEngineTexts) {
  for (const Refusal& c : kRefusals) {
    SCOPED_TRACE(c.what);
    ContainerHeader h = vexo_test::valid_header();
    c.change(h);
    TempFile f("refuse", vexo_test::container_for_header(h));
    ToolRun r = info(f.path);
    if (c.error) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string(c.error) + "\n");
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(r.out.rfind("signature: VXOi\n", 0), 0u) << r.out;
    }
  }
  // A table cut short, and an index with two equal entries.
  ContainerHeader h = vexo_test::valid_header();
  h.index_capacity = 50;
  h.file_size_minus_8 = 1000;
  std::vector<uint8_t> bytes = vexo_test::container_for_header(h);
  // The header is acceptable and promises 51 index entries, 204 bytes, but only 100 bytes of them
  // remain. The failure therefore comes from reading, not from a header check.
  bytes.resize(44 + 100);
  TempFile cut("refuse-cut", bytes);
  ToolRun r = info(cut.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error reading Vexo header.\n");
  bytes = vexo_test::container_for_header(vexo_test::valid_header());
  // The index starts at byte 44 as there are no tracks. Copying entry 2 over entry 3 turns 64, 66,
  // 68, 70, 72 into 64, 66, 68, 68, 72, which leaves a frame of zero bytes.
  vexo::store_u32le(&bytes[44 + 12], vexo::load_u32le(&bytes[44 + 8]));
  TempFile equal("refuse-equal", bytes);
  r = info(equal.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "This file has bad frame size data.\n");
  r = info("/nonexistent/movie.vxo");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vexotool info: /nonexistent/movie.vxo: No such file or directory\n");
}

TEST(VexotoolInfo, PicturesOverTheLimitNeedMaxPixelsAndSoundAloneNeedsNoPlanes) {
  // 32000 x 32000 with one sound track: planes for it would take gigabytes.
  vexo::MovieLayout l = vexo_test::patterned_movie({300, 200, 200}, 32000, 32000, 10, 1);
  l.tracks = {{4096, vexo::AUDIO_FLAG_VARIANT_A | vexo::AUDIO_FLAG_16BIT | 22050, 0}};
  for (auto& f : l.frames) f.packet = vexo::frame_packet({{}}, f.packet);
  TempFile f("huge", vexo::container_finish(l));
  TempFile wav("huge-wav"), y4m("huge-y4m");
  const std::string refusal =
      "Picture too large: 32000x32000 exceeds the limit of 64000000 pixels.\n";
  // err points into refusal for some cases, so that string must stay alive and unchanged while the
  // table is in use.
  struct Case {
    std::string args;
    int status;
    const char* err;  // null: any
  };
  // The picture has 32000 * 32000 = 1,024,000,000 pixels. A limit of exactly that passes, one less
  // is refused, and 0 lifts the limit. An option without its value is a usage error, hence status
  // 2.
  const Case cases[] = {
      {"info '" + f.path + "'", 1, refusal.c_str()},
      {"info '" + f.path + "' --max-pixels 0", 0, ""},
      {"info '" + f.path + "' --max-pixels 1024000000", 0, ""},
      {"info '" + f.path + "' --max-pixels 1023999999", 1, nullptr},
      {"decode '" + f.path + "' --y4m '" + y4m.path + "'", 1, refusal.c_str()},
      // Sound alone allocates no planes: no limit applies.
      {"decode '" + f.path + "' --wav 0 '" + wav.path + "'", 0, ""},
      {"info '" + f.path + "' --max-pixels", 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ToolRun r = vexotool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.err) {
      EXPECT_EQ(r.err, c.err);
    }
  }
  // The decode cases ran in the loop above, so the sound file must now begin with the WAV tag,
  // while the refused y4m output must still be as empty as TempFile made it.
  EXPECT_EQ(slurp(wav.path).substr(0, 4), "RIFF");
  EXPECT_EQ(slurp(y4m.path), "");
}

TEST(VexotoolInfo, Help) {
  ToolRun r = vexotool("info --help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: vexotool info FILE [--json] [--frames] [--offset N]"),
            std::string::npos);
  r = vexotool("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("info"), std::string::npos);
  // Asking for help succeeds, but leaving out the file is a usage error.
  r = vexotool("info");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
