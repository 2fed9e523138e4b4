/*
 * Checks the profiler hooks with no client, with one installed throughout, and with one installed
 * halfway through a zone. The recording client turns each callback into a line of text in
 * g_events, so one comparison covers both content and order. Each test clears that list first and
 * leaves no client installed, which the next one relies on.
 */
#include "platform/profiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexo {
namespace {

// Global because the callbacks are lambdas without captures, and they ignore the context pointer.
std::vector<std::string> g_events;

ProfilerClient recording_client() {
  ProfilerClient c{};
  c.zone_begin = [](void*, const char*, uint32_t, const char* text) {
    g_events.push_back(std::string("begin ") + text);
  };
  c.zone_end = [](void*) { g_events.push_back("end"); };
  c.event = [](void*, const char* text) { g_events.push_back(std::string("event ") + text); };
  c.plot = [](void*, const char* name, double v) {
    // The cast keeps the text short: to_string of the double 3.0 would give "3.000000".
    g_events.push_back(std::string("plot ") + name + " " + std::to_string(static_cast<int>(v)));
  };
  c.lock_event = [](void*, const void*, ProfilerLockEvent, const char* text) {
    g_events.push_back(text);
  };
  return c;
}

int g_formatted = 0;
const char* counted(const char* s) {
  ++g_formatted;
  return s;
}

TEST(Profiler, HooksDoNothingWithoutAClient) {
  g_events.clear();
  ASSERT_EQ(profiler(), nullptr);
  {
    // The zone lasts until the closing brace, so its end is also covered by the checks after the
    // block.
    VEXO_PROFILE_ZONE("%s %s", counted("Vexo IO"), "read frame");
    VEXO_PROFILE_PLOT(1.0, "Vexo %d/%s", 1, counted("Data rate"));
    profile_event("Loop");
    profile_lock(nullptr, PROFILE_LOCK_LOCKED, "Vexo list mutex");
  }
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(g_formatted, 0);  // arguments are not even evaluated
}

TEST(Profiler, ClientReceivesFormattedReports) {
  g_events.clear();
  ProfilerClient client = recording_client();
  EXPECT_EQ(set_profiler(&client), nullptr);
  {
    VEXO_PROFILE_ZONE("%s %s", "Vexo IO", "read frame");
    VEXO_PROFILE_PLOT(3.0, "Vexo %d/%s/%s", 7, "IO buffer", "Percent Full");
    profile_event("Loop Seek Period");
    profile_lock(nullptr, PROFILE_LOCK_WAITING, "Vexo list mutex");
    profile_lock(nullptr, PROFILE_LOCK_TRYING, "Vexo list mutex");
    profile_lock(nullptr, PROFILE_LOCK_UNLOCKING, "Vexo list mutex");
  }
  // Uninstalled after the block, so the zone's end still reaches the client and comes last in the
  // list.
  EXPECT_EQ(set_profiler(nullptr), &client);
  EXPECT_EQ(g_events, (std::vector<std::string>{
                          "begin Vexo IO read frame", "plot Vexo 7/IO buffer/Percent Full 3",
                          "event Loop Seek Period", "Waiting on Vexo list mutex",
                          "Trying to lock Vexo list mutex", "Unlocking Vexo list mutex", "end"}));
}

TEST(Profiler, ZoneBegunWithoutAClientIsNotEndedOnOne) {
  g_events.clear();
  ProfilerClient client = recording_client();
  {
    VEXO_PROFILE_ZONE("Decompress");
    // The zone remembers that it began unreported; an "end" sent now would have no matching
    // "begin" at the client.
    set_profiler(&client);  // installed inside the zone
  }
  set_profiler(nullptr);
  EXPECT_TRUE(g_events.empty());
}

}  // namespace
}  // namespace vexo
