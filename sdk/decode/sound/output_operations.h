// A back-end's operations as one constant table, installed into every
// SoundOutput record the back-end opens.
#pragma once

#include <vexo/sound.h>

namespace vexo {

// Each field takes its type from the SoundOutput member of the same name, so a changed signature
// shows up at compile time. The back-ends fill the table by position, so reordering fields means
// reordering their tables.
struct OutputOperations {
  decltype(SoundOutput::wants_data) wants_data;
  decltype(SoundOutput::get_buffer) get_buffer;
  decltype(SoundOutput::commit) commit;
  decltype(SoundOutput::set_output_volume) set_output_volume;
  decltype(SoundOutput::set_output_pan) set_output_pan;
  decltype(SoundOutput::pause_output) pause_output;
  decltype(SoundOutput::set_playing) set_playing;
  decltype(SoundOutput::close_output) close_output;
  decltype(SoundOutput::apply_speaker_matrix) apply_speaker_matrix;  // may be null
};

// Call this after the record has been zeroed, as the open functions do; clearing it later would
// wipe these pointers.
inline void install_operations(SoundOutput* out, const OutputOperations& ops) {
  out->wants_data = ops.wants_data;
  out->get_buffer = ops.get_buffer;
  out->commit = ops.commit;
  out->set_output_volume = ops.set_output_volume;
  out->set_output_pan = ops.set_output_pan;
  out->pause_output = ops.pause_output;
  out->set_playing = ops.set_playing;
  out->close_output = ops.close_output;
  out->apply_speaker_matrix = ops.apply_speaker_matrix;
}

}  // namespace vexo
