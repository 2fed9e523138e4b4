// The audio devices the tests play through: a fake that mixes on a clock the
// test advances, or the SDL2 device with the same bookkeeping attached. Both
// refuse what a test asks them to and keep a ledger of the models' objects.
#pragma once

#include <cstdint>

#include "platform/os/audio_host.h"

namespace vexo::test {

// Switches the host to the fake device with this format; the test clock
// starts at start_ms. Clears the refusals and the recorded output.
void fake_audio_install(uint32_t rate, uint32_t channels, uint32_t start_ms);
// Lets ms pass on the test clock; the device mixes the frames due in that
// time (with a fractional frame carried over), in blocks of 256 frames as a
// device would take them between two looks at its cursors.
void fake_audio_advance(uint32_t ms);
// Frames the fake device takes per second of test clock (default: its
// rate), for a device whose clock runs fast or slow.
void fake_audio_set_pace(uint32_t frames_per_second);
// How far a yield of the host advances the test clock (default 1 ms).
void fake_audio_set_yield_ms(uint32_t ms);
// Everything the fake device has played, interleaved, since the last clear.
const int16_t* fake_audio_output(uint32_t* samples);
void fake_audio_clear_output();
// The fake device fails to open while set.
void fake_audio_fail_open(uint32_t fail);
// 1 while the host holds the fake device open.
uint32_t fake_audio_is_open();

// Switches the host to the SDL2 device with the refusals and the ledger
// attached (the refusals are cleared).
void watch_sdl_audio();

// The next count requests of this kind are turned down (AUDIO_REFUSE_ALWAYS:
// every one, until cleared with 0).
constexpr uint32_t AUDIO_REFUSE_ALWAYS = 0xFFFFFFFF;
void refuse_audio_requests(AudioRequest request, uint32_t count);

// Objects of this kind alive now, as announced while a test device was
// installed.
uint32_t audio_objects_alive(AudioObject kind);
// Calls visit for every object of this kind alive now, with the mixer lock
// held.
void for_each_audio_object(AudioObject kind, void (*visit)(void* object));

}  // namespace vexo::test
