#include <vexo/sound.h>

namespace vexo {
namespace {

struct SoundBackend {
  uint32_t choice;
  const char* name;
  SoundOutputOpener opener;
};

// The ring is the default: it stands last and takes every other choice.
constexpr SoundBackend kBackends[] = {
    {1, "waveout", open_waveout_output},
    {2, "xaudio2", open_xaudio2_output},
    {0, "dsound", open_dsound_output},
};

}  // namespace

SoundOutputOpener sound_output_for_choice(uint32_t choice, const char** name) {
  const SoundBackend* b = &kBackends[2];
  for (const SoundBackend& candidate : kBackends)
    if (candidate.choice == choice) {
      b = &candidate;
      break;
    }
  if (name != nullptr) *name = b->name;
  return b->opener;
}

}  // namespace vexo
