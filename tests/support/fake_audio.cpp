/*
 * Stands in for an audio device: its clock moves when a test advances it or the host yields, and
 * an advance turns the milliseconds into frames, has the host mix them and appends the samples to
 * a recording. The host reaches it through a table of functions whose last two entries serve a
 * ledger of refusals and live objects; the SDL2 device can be given the same two. The mixer lock
 * guards the shared state. The public functions take it themselves, while the two ledger callbacks
 * leave that to their caller.
 */
#include "tests/support/fake_audio.h"

#include <cstddef>
#include <vector>

namespace vexo::test {
namespace {

constexpr uint32_t FAKE_BLOCK_FRAMES = 256;

struct Ledger {
  uint32_t refusals[AUDIO_REQUEST_COUNT];
  struct Entry {
    AudioObject kind;
    void* object;
  };
  std::vector<Entry> alive;
};

// Everything here is guarded by the mixer lock.
struct FakeDevice {
  uint32_t rate, channels;
  uint32_t now;
  uint32_t carry;  // ms * pace remainder, in 1/1000 frames
  uint32_t yield_ms;
  uint32_t pace;  // frames per second of test clock
  uint32_t fail_open;
  uint32_t open;
  std::vector<int16_t> output;
};

Ledger g_ledger;
FakeDevice g_fake;

// Each refusal uses up one of the count, so a count of 2 gives 1, 1, then 0. AUDIO_REFUSE_ALWAYS
// is left as it is and does not run down.
uint32_t ledger_refuse(AudioRequest request) {
  uint32_t& left = g_ledger.refusals[request];
  if (left == 0) return 0;
  if (left != AUDIO_REFUSE_ALWAYS) --left;
  return 1;
}

void ledger_note(AudioObject kind, void* object, int32_t change) {
  std::vector<Ledger::Entry>& alive = g_ledger.alive;
  if (change > 0) {
    alive.push_back({kind, object});
    return;
  }
  for (size_t i = 0; i < alive.size(); ++i) {
    if (alive[i].kind == kind && alive[i].object == object) {
      // The last entry fills the gap, so a removal does not keep the order of the list.
      alive[i] = alive.back();
      alive.pop_back();
      return;
    }
  }
}

void clear_refusals() {
  for (uint32_t& r : g_ledger.refusals) r = 0;
}

uint32_t fake_open(uint32_t* rate, uint32_t* channels) {
  AudioLockGuard hold;
  if (g_fake.fail_open) return 0;
  *rate = g_fake.rate;
  *channels = g_fake.channels;
  g_fake.open = 1;
  return 1;
}

void fake_close() {
  AudioLockGuard hold;
  g_fake.open = 0;
}

uint32_t fake_now() {
  AudioLockGuard hold;
  return g_fake.now;
}

void fake_yield() {
  uint32_t ms;
  {
    AudioLockGuard hold;
    ms = g_fake.yield_ms;
  }
  // Called after the guard's scope has ended, as fake_audio_advance takes the lock itself.
  fake_audio_advance(ms);
}

const AudioDevice kFakeDevice = {fake_open,  fake_close,    fake_now,   fake_audio_advance,
                                 fake_yield, ledger_refuse, ledger_note};

AudioDevice g_watched_sdl;

}  // namespace

void fake_audio_install(uint32_t rate, uint32_t channels, uint32_t start_ms) {
  {
    AudioLockGuard hold;
    g_fake.rate = rate;
    g_fake.channels = channels == 0                   ? 1
                      : channels > AUDIO_MAX_CHANNELS ? AUDIO_MAX_CHANNELS
                                                      : channels;
    g_fake.now = start_ms;
    g_fake.carry = 0;
    g_fake.yield_ms = 1;
    g_fake.pace = rate;
    g_fake.fail_open = 0;
    g_fake.output.clear();
    clear_refusals();
  }
  audio_host_set_device(&kFakeDevice);
}

void fake_audio_advance(uint32_t ms) {
  AudioLockGuard hold;
  g_fake.now += ms;
  // The product is 64 bits wide because 200000 ms at 22050 frames a second already passes 32 bits.
  // The remainder stops short steps from losing time: two steps of 10 ms at 22050 give 220 frames
  // with 500 carried, then 221 with 0.
  const uint64_t total = static_cast<uint64_t>(ms) * g_fake.pace + g_fake.carry;
  const uint32_t frames = static_cast<uint32_t>(total / 1000);
  g_fake.carry = static_cast<uint32_t>(total % 1000);
  // The clock and the carry have moved by now even if the device is closed; those frames are
  // dropped, not saved up.
  if (frames == 0 || !g_fake.open) return;
  const size_t at = g_fake.output.size();
  g_fake.output.resize(at + static_cast<size_t>(frames) * g_fake.channels);
  audio_host_mix(g_fake.output.data() + at, frames, FAKE_BLOCK_FRAMES);
}

void fake_audio_set_pace(uint32_t frames_per_second) {
  AudioLockGuard hold;
  g_fake.pace = frames_per_second;
}

void fake_audio_set_yield_ms(uint32_t ms) {
  AudioLockGuard hold;
  g_fake.yield_ms = ms;
}

const int16_t* fake_audio_output(uint32_t* samples) {
  AudioLockGuard hold;
  *samples = static_cast<uint32_t>(g_fake.output.size());
  // The pointer goes stale once an advance or a clear changes the recording.
  return g_fake.output.data();
}

void fake_audio_clear_output() {
  AudioLockGuard hold;
  g_fake.output.clear();
}

void fake_audio_fail_open(uint32_t fail) {
  AudioLockGuard hold;
  g_fake.fail_open = fail;
}

uint32_t fake_audio_is_open() {
  AudioLockGuard hold;
  return g_fake.open;
}

void watch_sdl_audio() {
  {
    AudioLockGuard hold;
    clear_refusals();
  }
  g_watched_sdl = *sdl_audio_device();
  g_watched_sdl.refuse = ledger_refuse;
  g_watched_sdl.note = ledger_note;
  audio_host_set_device(&g_watched_sdl);
}

void refuse_audio_requests(AudioRequest request, uint32_t count) {
  AudioLockGuard hold;
  g_ledger.refusals[request] = count;
}

uint32_t audio_objects_alive(AudioObject kind) {
  AudioLockGuard hold;
  uint32_t n = 0;
  for (const Ledger::Entry& e : g_ledger.alive) n += e.kind == kind;
  return n;
}

void for_each_audio_object(AudioObject kind, void (*visit)(void* object)) {
  AudioLockGuard hold;
  // visit must not create or release objects that report to ledger_note, since that would change
  // the vector being walked.
  for (const Ledger::Entry& e : g_ledger.alive)
    if (e.kind == kind) visit(e.object);
}

}  // namespace vexo::test
