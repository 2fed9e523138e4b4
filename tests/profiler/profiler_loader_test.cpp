// The loader: what it says when the client is missing or of another version,
// a context that refuses this version, detaching while threads report, and
// a whole playback traced by the real client found on the library path.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <vexo/vexo.h>

#include "platform/profiler.h"
#include "platform/profiler_client.h"
#include "sdk/decode/playback/movie.h"
#include "sdk/encode/movie_encoder.h"
#include "tests/playback/playback_support.h"
#include "tests/profiler/trace_support.h"

namespace twlite_test {
namespace {

using namespace vexo;

// Offers the loader a single library path, so the result depends on that library alone.
uint32_t load_one(const char* path, const char* settings) {
  const char* paths[] = {path};
  return load_profiler_client(paths, 1, settings);
}

std::string warning(const char* what, std::initializer_list<uint32_t> have) {
  const uint32_t linked[4] = {1, 0, 9, 0};
  uint32_t v[4];
  std::copy(have.begin(), have.end(), v);
  char text[512];
  format_version_warning(text, sizeof text, what, v, linked);
  return text;
}

// Pins the wording literally; a later test compares against warning(), which would follow a change
// in the formatter unnoticed.
TEST(ProfilerLoader, VersionWarningReadsAsItShould) {
  EXPECT_EQ(warning("The TwLite DLL is", {1, 0, 8, 0}),
            "TwLite Warning/Error! The TwLite DLL is version 1.0.8.0,\n"
            "  but you linked with twlite32.link.lib version 1.0.9.0!\n"
            "  This might work, but it will probably just crash!\n");
}

TEST(ProfilerLoader, AMissingLibraryIsNamedAndNothingIsAttached) {
  // Starts at 1 so that the 0 checked below has to come from the call.
  uint32_t loaded = 1;
  const std::string said =
      capture_stderr([&] { loaded = load_one("/nonexistent/folder/libtwlite.so", "t.json"); });
  EXPECT_EQ(loaded, 0u);
  EXPECT_EQ(said, "Unable to load the TwLite DLL: /nonexistent/folder/libtwlite.so\n");
  EXPECT_EQ(profiler(), nullptr);
  unload_profiler_client();  // harmless without a client
}

// A differing version is only reported: the load still returns 1, and a client stays attached
// until unload_profiler_client.
TEST(ProfilerLoader, AnotherLibraryVersionIsWarnedAboutAndStillUsed) {
  uint32_t loaded = 0;
  const std::string said = capture_stderr([&] { loaded = load_one(FAKE_OLD_LIBRARY, "t.json"); });
  EXPECT_EQ(loaded, 1u);
  EXPECT_EQ(said, warning("The TwLite DLL is", {1, 0, 8, 0}));
  EXPECT_NE(profiler(), nullptr);
  EXPECT_EQ(load_one(FAKE_OLD_LIBRARY, "t.json"), 0u);  // one client at a time
  unload_profiler_client();
  EXPECT_EQ(profiler(), nullptr);
}

TEST(ProfilerLoader, AContextThatRefusesThisVersionSetsTheLastError) {
  // Cleared first, so the message checked below cannot be left over from an earlier test.
  set_last_error("");
  EXPECT_EQ(load_one(FAKE_REFUSING_LIBRARY, "t.json"), 0u);
  EXPECT_STREQ(get_last_error(), "Mismatched Vexo/Tracewise versions.");
  EXPECT_EQ(profiler(), nullptr);
}

// The stand-in client ends the process on any report outside its live
// context, so a report that slips past the detach fails this test.
TEST(ProfilerLoader, DetachingWaitsForReportsInProgress) {
  // Repeated because the overlap of a report with the detach depends on thread timing; one round
  // could miss it.
  for (int round = 0; round < 20; ++round) {
    capture_stderr([&] { ASSERT_EQ(load_one(FAKE_OLD_LIBRARY, "t.json"), 1u); });
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        // Counted before the loop, so that the unload starts only once all four threads are
        // running.
        started.fetch_add(1);
        while (!stop.load(std::memory_order_relaxed)) {
          VEXO_PROFILE_ZONE("Sound mix");
          profile_event("Loop");
          VEXO_PROFILE_PLOT(1.0, "Vexo %d/%s (%s)", 1, "Data rate", "ratemem");
        }
      });
    while (started.load() < 4) std::this_thread::yield();
    unload_profiler_client();
    EXPECT_EQ(profiler(), nullptr);
    stop.store(true);
    for (std::thread& t : threads) t.join();
  }
}

// A movie too large to be read in at open, so that the IO thread streams it:
// pictures of noise, which do not compress, and a tone track.
std::vector<uint8_t> streamed_movie(uint32_t frames) {
  constexpr uint32_t kWidth = 256, kHeight = 192, kFps = 25, kRate = 22050;
  EncoderConfig config;
  config.width = kWidth;
  config.height = kHeight;
  config.rate_dividend = kFps;
  config.rate_divider = 1;
  config.quality = 100;
  config.tracks.push_back({0, kRate, 1, 16, AUDIO_CODEC_DFT, 100});
  MovieEncoder* e = open_encoder(config);
  if (!e) return {};
  // Each picture gets 22050 / 25 = 882 samples, so 20 pictures make 17640.
  std::vector<int16_t> pcm(size_t(frames) * kRate / kFps);
  // The product grows by 28160 per sample and is folded into 0 to 15999, which fits int16_t; the
  // pattern repeats every 25 samples.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((i * 440 * 64) % 16000);
  encoder_add_audio(e, 0, pcm.data(), uint32_t(pcm.size()));
  std::vector<uint8_t> y(kWidth * kHeight), cb(kWidth * kHeight / 4), cr(kWidth * kHeight / 4);
  uint32_t seed = 12345;
  // A fixed seed gives the same pictures on every run. The top byte is taken because the low bits
  // of such a generator repeat after short periods.
  auto noise = [&seed] { return uint8_t((seed = seed * 1664525u + 1013904223u) >> 24); };
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint8_t& v : y) v = noise();
    for (uint8_t& v : cb) v = noise();
    for (uint8_t& v : cr) v = noise();
    EncoderPicture picture{y.data(), kWidth, cb.data(), cr.data(), kWidth / 2, nullptr, 0};
    if (!encoder_add_picture(e, picture)) break;
  }
  std::vector<uint8_t> image;
  // An empty image is how failure reaches the test, whose size check then stops it. The encoder is
  // closed either way.
  if (!encoder_finish(e, image)) image.clear();
  close_encoder(e);
  return image;
}

TEST(ProfilerLoader, APlaybackTraceHoldsTheEngineReports) {
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  constexpr uint32_t kFrames = 20;
  const std::vector<uint8_t> image = streamed_movie(kFrames);
  // 20 pictures of 73728 bytes are 1474560 raw bytes; noise should keep the file above 1 MiB, over
  // four times the buffer set below.
  ASSERT_GT(image.size(), 1u << 20);
  const std::string movie_path = folder.file("noise.vxo");
  {
    FILE* f = std::fopen(movie_path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
  }
  const std::string trace_path = folder.file("trace.json");

  // Found by name: the test program's folder holds no client.
  ASSERT_EQ(start_profiler_client(trace_path.c_str()), 1u);
  // The client is started first, so the threads and the open that follow can report to it.
  ASSERT_EQ(start_async_thread(0), 1u);
  ASSERT_EQ(set_sound_output(sound_output_for_choice(0, nullptr)), 1u);
  set_io_buffer_size(256 << 10);  // a ring of a fraction of the movie
  MovieHandle* movie = open_movie(movie_path.c_str(), OPEN_IO_SIZE);
  ASSERT_NE(movie, nullptr) << get_last_error();
  // With either flag set the movie would not be streamed by the IO thread, and the read-ahead
  // checks below would have nothing to find.
  EXPECT_EQ(movie->open_flags & (OPEN_PRELOAD | OPEN_NO_IO_THREAD), 0u);
  // Read now because the plot names contain it and the movie is closed before the trace is
  // checked.
  const uint32_t instance = movie_of(movie)->instance_number;
  start_async_decode(movie, 0);
  // Each pass marks one frame, which the count of Frame events relies on. No advance follows the
  // last picture.
  for (uint32_t shown = 0; shown < movie->frame_count;) {
    shown = vexo::test::show_due_frame(movie);
    mark_profiler_frame();
    if (shown < movie->frame_count) vexo::test::advance_and_decode(movie);
  }
  // The movie is closed before the client stops, so what closing reports can still enter the
  // trace.
  close_movie(movie);
  stop_profiler_client();
  EXPECT_EQ(profiler(), nullptr);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"noise.vxo", "trace.json"}));

  JsonValue trace;
  std::vector<const JsonValue*> events;
  ASSERT_TRUE(read_trace(trace_path, &trace, &events));
  std::set<std::string> zones, threads, plots, instants;
  std::map<std::string, double> thread_ids;
  int frames = 0, allocations = 0;
  for (const JsonValue* e : events) {
    const std::string ph = e->text_of("ph"), name = e->text_of("name");
    if (ph == "B") zones.insert(name);
    if (ph == "C") plots.insert(name);
    if (ph == "i") instants.insert(name);
    if (ph == "M" && name == "thread_name") {
      threads.insert(e->find("args")->text_of("name"));
      thread_ids[e->find("args")->text_of("name")] = e->find("tid")->number;
    }
    frames += name == "Frame";
    allocations += name == "Vexo alloc";
  }
  for (const char* zone :
       {"Decompress", "Decompress video", "Decompress audio", "Sound mix", "No IO to do",
        "Vexo IO read header", "Vexo IO read frame", "Vexo IO doing background read"})
    EXPECT_TRUE(zones.count(zone)) << zone;
  for (const char* name : {"Vexo IO", "Vexo Snd", "VexoAsy0"})
    EXPECT_TRUE(threads.count(name)) << name;
  const std::string n = std::to_string(instance);
  for (const std::string& plot :
       {"Vexo " + n + "/IO buffer/Size (ratemem)", "Vexo " + n + "/IO buffer/In Use (ratemem)",
        "Vexo " + n + "/IO buffer/Percent Full", "Vexo " + n + "/Data rate (ratemem)"})
    EXPECT_TRUE(plots.count(plot)) << plot;
  EXPECT_TRUE(plots.count("Vexo memory"));
  EXPECT_TRUE(instants.count("Vexo free"));
  EXPECT_TRUE(instants.count("Locked Vexo list mutex"));
  EXPECT_GT(allocations, 0);
  EXPECT_EQ(frames, int(kFrames));
  EXPECT_EQ(trace.find("otherData")->find("dropped_events")->number, 0);
  // The IO thread reads ahead (the caller fills the ring at open as well);
  // only the sound thread mixes.
  int io_thread_reads = 0;
  // A second pass, since thread_ids must be complete before events are matched to threads by tid.
  for (const JsonValue* e : events) {
    const std::string name = e->text_of("name");
    const double tid = e->find("tid")->number;
    io_thread_reads += name == "Vexo IO doing background read" && tid == thread_ids["Vexo IO"];
    if (name == "Sound mix") {
      EXPECT_EQ(tid, thread_ids["Vexo Snd"]);
    }
  }
  EXPECT_GT(io_thread_reads, 0);
}

}  // namespace
}  // namespace twlite_test
