/*
 * Exercises the engine's global locks, the lock shared with a movie, and the list of open movies.
 * A profiler client records each lock event as text, so tests can compare what was reported and in
 * which order. The first-use test runs in a process of its own, because the globals are created
 * once per process, while the others create them if needed and go on. Threads are steered by
 * atomics, and are joined before the results they share are read.
 */
#include "sdk/decode/playback/engine_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/profiler.h"
#include "sdk/decode/playback/movie.h"

namespace vexo {
namespace {

struct LockLog {
  // Events arrive on whichever thread uses a lock. A standard mutex guards the texts, so logging
  // raises no engine lock events of its own.
  std::mutex mutex;
  std::vector<std::string> texts;
};

// The client keeps a bare pointer to the log, so the log must outlive the time the client is
// installed.
ProfilerClient lock_logger(LockLog* log) {
  ProfilerClient c{};
  c.context = log;
  c.lock_event = [](void* ctx, const void*, ProfilerLockEvent kind, const char* text) {
    LockLog* l = static_cast<LockLog*>(ctx);
    std::lock_guard<std::mutex> g(l->mutex);
    l->texts.push_back(kind == PROFILE_LOCK_NAME         ? std::string("name ") + text
                       : kind == PROFILE_LOCK_TRY_FAILED ? std::string("failed ") + text
                                                         : std::string(text));
  };
  return c;
}

// Eight threads make the first call together; exits 0 when the four global
// locks were created and registered exactly once, with their kinds.
[[noreturn]] void concurrent_first_use() {
  LockLog log;
  ProfilerClient client = lock_logger(&log);
  set_profiler(&client);
  std::atomic<int> go{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      // Threads spin here until all eight exist, so that their first calls overlap as far as
      // possible.
      while (!go.load()) {
      }
      if (!init_engine_globals()) std::abort();
    });
  go = 1;
  for (auto& t : threads) t.join();
  set_profiler(nullptr);
  const std::vector<std::string> expected = {"name Vexo list mutex", "name Vexo global sound mutex",
                                             "name Vexo global io mutex",
                                             "name Vexo global blit mutex"};
  // The log is read without its mutex, which is fine because the threads are joined and the
  // profiler is removed.
  bool ok = log.texts == expected && lock_is_mutex(&g_engine.list_lock) &&
            lock_flags(&g_engine.sound_lock) == (LOCK_FLAG_SECTION | 1) &&
            lock_flags(&g_engine.io_lock) == (LOCK_FLAG_SECTION | 1) &&
            lock_flags(&g_engine.blit_lock) == (LOCK_FLAG_SECTION | 1);
  std::exit(ok ? 0 : 1);
}

// The globals exist once per process: this runs in a fresh one.
TEST(EngineGlobals, ConcurrentFirstUseCreatesTheLocksOnce) {
  // In this style the child process runs the test program afresh, so globals created by earlier
  // tests here do not exist there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(concurrent_first_use(), testing::ExitedWithCode(0), "");
}

struct LoggedLocks : testing::Test {
  LockLog log;
  // Must stay declared after log, whose address it takes.
  ProfilerClient client = lock_logger(&log);
  void SetUp() override {
    // The globals come first, so the naming events of their creation stay out of the log.
    ASSERT_EQ(init_engine_globals(), 1u);
    set_profiler(&client);
  }
  void TearDown() override { set_profiler(nullptr); }
};

TEST_F(LoggedLocks, EventsNameTheLock) {
  lock_global_io();
  unlock_global_io();
  lock_global_sound();
  unlock_global_sound();
  EXPECT_EQ(log.texts, (std::vector<std::string>{
                           "Locked Vexo global IO mutex", "Unlocking Vexo global IO mutex",
                           "Locked Vexo global sound mutex", "Unlocking Vexo global sound mutex"}));
}

TEST_F(LoggedLocks, WaitsAndAttemptsAreReported) {
  // Stage 1 means the holder has the lock; stage 2 means both attempts have failed and it may
  // prepare to release.
  std::atomic<int> stage{0};
  std::thread holder([&] {
    lock_list();
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
    // Release only once the other thread reported its wait.
    for (bool waiting = false; !waiting; std::this_thread::yield()) {
      // The guard ends with each pass, before the yield. Held any longer, it would block the
      // logger, including the holder's own unlock event below.
      std::lock_guard<std::mutex> g(log.mutex);
      waiting = !log.texts.empty() && log.texts.back() == "Waiting on Vexo list mutex";
    }
    unlock_list();
  });
  while (stage.load() != 1) std::this_thread::yield();
  EXPECT_EQ(try_lock_list(0), 0u);
  EXPECT_EQ(try_lock_list(2), 0u);
  stage = 2;
  lock_list();  // waits for the holder
  unlock_list();
  holder.join();
  // Drops only the leading "Locked" texts, which belong to the holder; from the first other text
  // on, everything is kept.
  std::vector<std::string> mine;
  for (const std::string& t : log.texts)
    if (t != "Locked Vexo list mutex" || !mine.empty()) mine.push_back(t);
  // The holder's own "Locked" comes first and its "Unlocking" somewhere in
  // the wait; keep this thread's view in order.
  std::vector<std::string> expected = {
      "Trying to lock Vexo list mutex", "failed Trying to lock Vexo list mutex",
      "Waiting on Vexo list mutex",     "Unlocking Vexo list mutex",
      "Waiting on Vexo list mutex",     "Locked Vexo list mutex",
      "Unlocking Vexo list mutex"};
  EXPECT_EQ(mine, expected);
}

TEST(EngineLocks, LockWithListHoldsBothAndNeverDeadlocks) {
  ASSERT_EQ(init_engine_globals(), 1u);
  Lock movie_lock{};
  ASSERT_EQ(create_lock(&movie_lock, LOCK_KIND_MUTEX), 1u);
  std::atomic<bool> stop{false};
  uint64_t both_held = 0;  // changed only while both locks are held
  std::atomic<bool> broken{false};

  // A background thread: list lock first, the movie's lock only by attempts.
  std::thread background([&] {
    while (!stop.load()) {
      lock_list();
      // An attempt instead of a wait: blocking here with the list held could deadlock against a
      // thread that holds the movie's lock and wants the list.
      if (try_lock(&movie_lock, 1, INSTANCE_IO_LOCK_NAME)) {
        ++both_held;
        unlock(&movie_lock, INSTANCE_IO_LOCK_NAME);
      }
      unlock_list();
    }
  });
  // A reader: the movie's lock alone, for a while.
  std::thread reader([&] {
    while (!stop.load()) {
      lock(&movie_lock, INSTANCE_IO_LOCK_NAME);
      std::this_thread::yield();
      unlock(&movie_lock, INSTANCE_IO_LOCK_NAME);
    }
  });
  for (int i = 0; i < 300; ++i) {
    // Takes both locks in one call, but they are released by two separate calls below.
    lock_with_list(&movie_lock, INSTANCE_IO_LOCK_NAME);
    // Another thread can take neither while this one holds both.
    std::thread probe([&] {
      if (try_lock_list(0)) {
        broken = true;
        unlock_list();
      }
      if (try_lock(&movie_lock, 0, INSTANCE_IO_LOCK_NAME)) {
        broken = true;
        unlock(&movie_lock, INSTANCE_IO_LOCK_NAME);
      }
    });
    probe.join();
    ++both_held;
    unlock(&movie_lock, INSTANCE_IO_LOCK_NAME);
    unlock_list();
  }
  stop = true;
  background.join();
  reader.join();
  EXPECT_FALSE(broken.load());
  // The loop above adds 300 by itself; whatever the background thread managed comes on top. A lost
  // update would show that the locks did not exclude each other.
  EXPECT_GE(both_held, 300u);
  // Only after both threads are joined, since they use this lock until they stop.
  destroy_lock(&movie_lock);
}

TEST(MovieList, NewestFirstWithoutDuplicates) {
  std::vector<std::unique_ptr<Movie>> movies;
  for (int i = 0; i < 3; ++i) movies.emplace_back(new Movie());
  Movie* a = movies[0].get();
  Movie* b = movies[1].get();
  Movie* c = movies[2].get();
  auto list = [] {
    std::vector<Movie*> v;
    lock_list();
    // The links are followed under the list lock and copied out, so the comparison runs without
    // holding it.
    for (Movie* m = g_engine.movie_list; m; m = m->next_movie) v.push_back(m);
    unlock_list();
    return v;
  };
  add_movie(a);
  add_movie(b);
  add_movie(c);
  add_movie(b);  // already in: unchanged
  EXPECT_EQ(list(), (std::vector<Movie*>{c, b, a}));
  EXPECT_EQ(b->in_movie_list, 1u);
  remove_movie(b);
  EXPECT_EQ(list(), (std::vector<Movie*>{c, a}));
  EXPECT_EQ(b->in_movie_list, 0u);
  remove_movie(b);  // not in: nothing happens
  remove_movie(c);
  // The list holds plain pointers to movies that the vector frees at the end of the test, so each
  // one must be removed first.
  remove_movie(a);
  EXPECT_TRUE(list().empty());
}

}  // namespace
}  // namespace vexo
