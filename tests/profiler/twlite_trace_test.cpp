// The client library on its own: what each report becomes in the trace,
// texts that need escaping, many threads at once, a block that fills up, and
// how the file is written.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/profiler/trace_support.h"
#include "tools/twlite/twlite.h"

namespace twlite_test {
namespace {

// Loads the client once for the whole program and keeps it loaded: the static's initializer runs
// on the first call, and later calls return the same table. Null when the library or its export is
// not found, which SetUp turns into a failure.
const TwlApi* client_api() {
  static const TwlApi* api = [] {
    void* library = dlopen(TWLITE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) return static_cast<const TwlApi*>(nullptr);
    auto get = reinterpret_cast<TwlGetApi>(dlsym(library, TWL_GET_API_EXPORT));
    return get ? get(TWL_VERSION) : nullptr;
  }();
  return api;
}

// A block as the engine would hand it over: 32-byte aligned, not 64.
struct Block {
  std::vector<uint8_t> bytes;
  // The 128 spare bytes cover the shift made by start, at most 63 + 32 = 95.
  explicit Block(size_t size) : bytes(size + 128) {}
  void* start() {
    // Rounds up to a multiple of 64, then start adds 32: an address ending in 0x10 goes to 0x40
    // and then 0x60.
    uintptr_t p = (reinterpret_cast<uintptr_t>(bytes.data()) + 63) & ~uintptr_t(63);
    return reinterpret_cast<void*>(p + 32);
  }
  uint64_t size() const { return bytes.size() - 128; }
};

// Gives each test the client's table and a folder of its own. The asserts in SetUp keep the test
// body from running without them.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api = client_api();
    ASSERT_NE(api, nullptr) << dlerror();
    ASSERT_FALSE(folder.path.empty());
  }
  // The context gets a raw pointer into the block, so the block has to outlive it; 9180 comes back
  // as port in the trace.
  TwlContext* create(Block* block, const std::string& path) {
    return api->create_context(path.c_str(), 9180, block->start(), block->size());
  }
  const TwlApi* api = nullptr;
  TempFolder folder;
};

// The kernel's id of the calling thread, which the trace is expected to carry as tid.
uint32_t kernel_tid() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

// Makes the calls in a fixed order and compares the trace with them one by one. The 12 reports
// become 15 events: the process name comes first by itself, and alloc and release each add a
// counter event after their instant.
TEST_F(TraceTest, EveryReportBecomesItsEvent) {
  Block block(1 << 16);
  const std::string path = folder.file("trace.json");
  TwlContext* c = create(&block, path);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(api->check_version(c, TWL_VERSION), 1u);
  EXPECT_EQ(api->check_version(c, TWL_VERSION + 1), 0u);

  // Only the addresses of these two are used: one stands for a lock, the other for a piece of
  // memory.
  int lock_object = 0;
  int memory = 0;
  api->thread_name(c, 4242, "Vexo IO");
  api->zone_begin(c, "sdk/decode/input/read_ahead.cpp", 72, "Vexo IO read frame");
  // A wait is traced as a zone: WAITING opens it and WAIT_DONE closes it. LOCKED and TRY_FAILED
  // become single instants, so they need no end.
  api->lock_event(c, &lock_object, TWL_LOCK_WAITING, "Waiting on Vexo list mutex");
  api->lock_event(c, &lock_object, TWL_LOCK_WAIT_DONE, "Waiting on Vexo list mutex");
  api->lock_event(c, &lock_object, TWL_LOCK_LOCKED, "Locked Vexo list mutex");
  api->lock_event(c, &lock_object, TWL_LOCK_TRY_FAILED, "Trying to lock Vexo list mutex");
  api->zone_end(c);
  api->event(c, "Loop");
  api->plot(c, "Vexo 3/IO buffer/Percent Full", 0.25);
  // The counter events carry the bytes in use: 96 after this call, 0 again after the release,
  // which passes no size.
  api->alloc(c, &memory, 96, "sdk/decode/playback/movie_open.cpp", 230);
  api->release(c, &memory);
  api->frame_mark(c);
  EXPECT_EQ(api->close_context(c), 1u);
  api->destroy_context(c);

  JsonValue trace;
  std::vector<const JsonValue*> events;
  ASSERT_TRUE(read_trace(path, &trace, &events));
  struct Expected {
    const char* ph;
    const char* name;  // "" for an end
  };
  const Expected expected[] = {
      {"M", "process_name"},
      {"M", "thread_name"},
      {"B", "Vexo IO read frame"},
      {"B", "Waiting on Vexo list mutex"},
      {"E", ""},
      {"i", "Locked Vexo list mutex"},
      {"i", "Trying to lock Vexo list mutex"},
      {"E", ""},
      {"i", "Loop"},
      {"C", "Vexo 3/IO buffer/Percent Full"},
      {"i", "Vexo alloc"},
      {"C", "Vexo memory"},
      {"i", "Vexo free"},
      {"C", "Vexo memory"},
      {"i", "Frame"},
  };
  ASSERT_EQ(events.size(), std::size(expected));
  const uint32_t me = kernel_tid();
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i]->text_of("ph"), expected[i].ph);
    EXPECT_EQ(events[i]->text_of("name"), expected[i].name);
    EXPECT_EQ(events[i]->find("pid")->number, double(getpid()));
    // The first two events are left out: they are names, and the second carries the 4242 given to
    // thread_name, not the caller's id.
    if (i >= 2) {
      EXPECT_EQ(events[i]->find("tid")->number, double(me));
    }
  }
  EXPECT_EQ(events[1]->find("tid")->number, 4242);
  EXPECT_EQ(events[1]->find("args")->text_of("name"), "Vexo IO");
  const JsonValue* zone_args = events[2]->find("args");
  EXPECT_EQ(zone_args->text_of("file"), "sdk/decode/input/read_ahead.cpp");
  EXPECT_EQ(zone_args->find("line")->number, 72);
  EXPECT_EQ(events[6]->find("args")->text_of("outcome"), "not taken");
  EXPECT_EQ(events[9]->find("args")->find("value")->number, 0.25);
  EXPECT_EQ(events[10]->find("args")->find("size")->number, 96);
  EXPECT_EQ(events[11]->find("args")->find("bytes")->number, 96);
  EXPECT_EQ(events[13]->find("args")->find("bytes")->number, 0);
  // In the trace event format a scope of g makes an instant global rather than tied to one thread.
  EXPECT_EQ(events[14]->text_of("s"), "g");
  // Time runs forward in one thread's reports.
  double last = 0;
  for (size_t i = 2; i < events.size(); ++i) {
    EXPECT_GE(events[i]->find("ts")->number, last);
    last = events[i]->find("ts")->number;
  }
  EXPECT_EQ(trace.find("otherData")->find("port")->number, 9180);
  EXPECT_EQ(trace.find("otherData")->find("dropped_events")->number, 0);
}

// Valid texts must survive escaping unchanged. Bad ones yield one replacement character (EF BF BD)
// per refused byte, so the cut-off E2 82 gives two and the encoded surrogate ED A0 80 gives three.
TEST_F(TraceTest, TextsComeBackExactlyOrAsReplacementCharacters) {
  struct Case {
    const char* given;
    const char* read_back;
  };
  const Case cases[] = {
      {"say \"hi\"", "say \"hi\""},
      {"C:\\movies\\a.vxo", "C:\\movies\\a.vxo"},
      {"line\nbreak\ttab\rreturn\b\f", "line\nbreak\ttab\rreturn\b\f"},
      {"\x01\x1f\x0b", "\x01\x1f\x0b"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},
      {"overlong \xc0\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
      {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  Block block(1 << 16);
  const std::string path = folder.file("escaped.json");
  TwlContext* c = create(&block, path);
  ASSERT_NE(c, nullptr);
  // Each text is sent both as file and as name, so both fields are checked for escaping.
  for (const Case& k : cases) {
    api->zone_begin(c, k.given, 1, k.given);
    api->zone_end(c);
  }
  ASSERT_EQ(api->close_context(c), 1u);
  api->destroy_context(c);
  JsonValue trace;
  std::vector<const JsonValue*> events;
  ASSERT_TRUE(read_trace(path, &trace, &events));
  std::vector<const JsonValue*> begins;
  // Ends carry no name, so only the begins line up with cases.
  for (const JsonValue* e : events)
    if (e->text_of("ph") == "B") begins.push_back(e);
  ASSERT_EQ(begins.size(), std::size(cases));
  for (size_t i = 0; i < begins.size(); ++i) {
    EXPECT_EQ(begins[i]->text_of("name"), cases[i].read_back) << i;
    EXPECT_EQ(begins[i]->find("args")->text_of("file"), cases[i].read_back) << i;
  }
}

TEST_F(TraceTest, ThreadsReportAtOnceAndEveryZoneStaysOnItsThread) {
  constexpr int kThreads = 6;
  constexpr int kZones = 3000;
  // 6 threads with 3000 rounds of 3 reports make 54000, plus 6 names; 8 MiB leaves about 155 bytes
  // for each, and the check for no drops depends on that room.
  Block block(8u << 20);
  const std::string path = folder.file("threads.json");
  TwlContext* c = create(&block, path);
  ASSERT_NE(c, nullptr);
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own element without a lock; read only
  // after the joins.
  std::vector<uint32_t> tids(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      tids[t] = kernel_tid();
      // 0 names the calling thread, whereas the first test passed an id.
      api->thread_name(c, 0, ("worker " + std::to_string(t)).c_str());
      const std::string name = "zone of " + std::to_string(t);
      for (int i = 0; i < kZones; ++i) {
        api->zone_begin(c, __FILE__, __LINE__, name.c_str());
        api->plot(c, "progress", i);
        api->zone_end(c);
      }
    });
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(api->close_context(c), 1u);
  api->destroy_context(c);

  JsonValue trace;
  std::vector<const JsonValue*> events;
  ASSERT_TRUE(read_trace(path, &trace, &events));
  EXPECT_EQ(unbalanced_zones(events), "");
  std::map<uint32_t, int> index_of;
  for (int t = 0; t < kThreads; ++t) index_of[tids[t]] = t;
  std::vector<int> begins(kThreads), named(kThreads);
  for (const JsonValue* e : events) {
    const auto who = index_of.find(uint32_t(e->find("tid")->number));
    // Events that belong to no worker, such as the process name, are passed over.
    if (who == index_of.end()) continue;
    const int t = who->second;
    if (e->text_of("ph") == "B") {
      EXPECT_EQ(e->text_of("name"), "zone of " + std::to_string(t));
      ++begins[t];
    }
    if (e->text_of("name") == "thread_name") {
      EXPECT_EQ(e->find("args")->text_of("name"), "worker " + std::to_string(t));
      ++named[t];
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(begins[t], kZones) << t;
    EXPECT_EQ(named[t], 1) << t;
  }
  EXPECT_EQ(trace.find("otherData")->find("dropped_events")->number, 0);
}

TEST_F(TraceTest, AFullBlockDropsReportsAndCountsThem) {
  // 16384 bytes for 2000 reports is about 8 bytes each, too little for all of them, so some must
  // be dropped.
  Block block(16 << 10);
  const std::string path = folder.file("full.json");
  TwlContext* c = create(&block, path);
  ASSERT_NE(c, nullptr);
  constexpr int kReports = 2000;
  for (int i = 0; i < kReports; ++i) api->event(c, "Loop Seek Period");
  ASSERT_EQ(api->close_context(c), 1u);
  api->event(c, "after close");  // ignored, and counted as dropped
  api->destroy_context(c);
  JsonValue trace;
  std::vector<const JsonValue*> events;
  ASSERT_TRUE(read_trace(path, &trace, &events));
  int kept = 0;
  for (const JsonValue* e : events) kept += e->text_of("name") == "Loop Seek Period";
  const double dropped = trace.find("otherData")->find("dropped_events")->number;
  // Some reports fit, some did not, and none may vanish without being counted.
  EXPECT_GT(kept, 50);
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(kept + dropped, kReports);  // the report after close came too late to count
}

TEST_F(TraceTest, TheFileIsReplacedWholeAndNothingElseIsLeft) {
  const std::string path = folder.file("trace.json");
  {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("old contents", f);
    std::fclose(f);
  }
  Block block(1 << 16);
  TwlContext* c = create(&block, path);
  ASSERT_NE(c, nullptr);
  api->event(c, "Loop");
  ASSERT_EQ(api->close_context(c), 1u);
  EXPECT_EQ(api->close_context(c), 0u);  // once only
  api->destroy_context(c);
  // A temporary file left beside the trace would show up here.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"trace.json"});
  JsonValue trace;
  std::vector<const JsonValue*> events;
  ASSERT_TRUE(read_trace(path, &trace, &events));

  // A folder that does not exist: the close fails, says why, leaves nothing.
  const std::string nowhere = folder.file("missing/trace.json");
  // The block can be used again once the first context is destroyed. Creation succeeds although
  // the folder is missing; the failure shows at the close.
  TwlContext* d = create(&block, nowhere);
  ASSERT_NE(d, nullptr);
  uint32_t written = 1;
  const std::string said = capture_stderr([&] { written = api->close_context(d); });
  api->destroy_context(d);
  EXPECT_EQ(written, 0u);
  EXPECT_NE(said.find("TwLite: cannot write the trace " + nowhere), std::string::npos) << said;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"trace.json"});
}

TEST_F(TraceTest, ALinkIsWrittenThroughToItsTarget) {
  const std::string target = folder.file("real.json");
  const std::string link = folder.file("trace.json");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  {
    FILE* f = std::fopen(target.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Were the target overwritten without being shortened, x's would follow the JSON and the
    // strict reader would refuse the file.
    std::fputs(std::string(100000, 'x').c_str(), f);  // longer than the trace
    std::fclose(f);
  }
  Block block(1 << 16);
  TwlContext* c = create(&block, link);
  ASSERT_NE(c, nullptr);
  api->event(c, "Loop");
  ASSERT_EQ(api->close_context(c), 1u);
  api->destroy_context(c);
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report the target.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"real.json", "trace.json"}));
  JsonValue trace;
  std::vector<const JsonValue*> events;
  ASSERT_TRUE(read_trace(target, &trace, &events));  // nothing of the old text is left
}

TEST_F(TraceTest, ARelativeNameIsTakenFromTheFolderCurrentAtCreation) {
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(folder.path.c_str()), 0);
  Block block(1 << 16);
  TwlContext* c = create(&block, "relative.json");
  // Back to the old folder before c is checked, so a failed check does not leave later tests in a
  // folder that gets removed. The close then runs from here, yet the file must land in the
  // temporary folder.
  ASSERT_EQ(chdir(before), 0);
  ASSERT_NE(c, nullptr);
  api->event(c, "Loop");
  EXPECT_EQ(api->close_context(c), 1u);
  api->destroy_context(c);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"relative.json"});
}

// Each refusal has one cause: no name, only 512 bytes of room, or a name of 5000 characters; the
// larger block has the size that works in other tests. A null result leaves nothing to close or
// destroy.
TEST_F(TraceTest, ContextsNeedAFileNameAndRoom) {
  Block small(512);
  Block enough(1 << 16);
  EXPECT_EQ(create(&enough, ""), nullptr);
  EXPECT_EQ(create(&small, folder.file("t.json")), nullptr);
  EXPECT_EQ(create(&enough, std::string(5000, 'x')), nullptr);
}

}  // namespace
}  // namespace twlite_test
