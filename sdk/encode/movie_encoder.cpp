/*
 * Collects a movie in memory and builds its container at the end. Pictures are encoded as they
 * arrive and kept as finished video parts, while audio just piles up as samples until
 * encoder_finish cuts it into one part per frame. Finishing joins both into frame packets and
 * passes the layout to container_finish. Failing calls leave their reason in a per-thread string
 * and return false or null.
 */
#include "sdk/encode/movie_encoder.h"

#include <vexo/movie.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "sdk/decode/input/container.h"
#include "sdk/encode/audio_encoder.h"
#include "sdk/encode/container_writer.h"

namespace vexo {
namespace {

// A message is seen just on the thread whose call failed. Success does not clear it, so it means
// something only right after a failure.
thread_local std::string g_error;

bool fail(const std::string& why) {
  g_error = why;
  return false;
}

}  // namespace

// video_parts and keyframes grow together, one entry per frame; tracks runs parallel to
// config.tracks, and both are indexed by position, not by track_id.
struct MovieEncoder {
  EncoderConfig config;
  VideoEncoder video;
  std::vector<std::vector<uint8_t>> video_parts;
  std::vector<uint8_t> keyframes;
  uint64_t video_bytes = 0;
  std::vector<AudioTrackEncoder> tracks;
  bool last_key = false;
};

// The pointer refers to the string itself, so the next failure on this thread may invalidate it.
const char* encoder_error() { return g_error.c_str(); }

MovieEncoder* open_encoder(const EncoderConfig& c) {
  if (c.width == 0 || c.height == 0 || c.width > MAX_PICTURE_SIDE || c.height > MAX_PICTURE_SIDE) {
    fail("picture size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
         " is outside 1..32767");
    return nullptr;
  }
  if (!c.rate_dividend || !c.rate_divider) {
    fail("the frame rate must be a positive fraction");
    return nullptr;
  }
  if (c.revision < 'f' || c.revision > 'i') {
    fail(std::string("unknown revision '") + c.revision + "'");
    return nullptr;
  }
  if (c.tracks.size() > MAX_AUDIO_TRACKS) {
    fail("more than 256 audio tracks");
    return nullptr;
  }
  if (c.scale_mode > 7) {
    fail("scale mode above 7");
    return nullptr;
  }
  auto* e = new MovieEncoder();
  e->config = c;
  video_encoder_init(e->video, c.width, c.height, c.revision, (c.flags & ENCODE_ALPHA) != 0,
                     (c.flags & ENCODE_GRAYSCALE) != 0, c.quality, c.keyframe_interval);
  video_encoder_set_threads(e->video, c.threads);
  e->tracks.resize(c.tracks.size());
  for (size_t i = 0; i < c.tracks.size(); ++i) {
    const EncoderTrackConfig& t = c.tracks[i];
    // encoder_finish ORs the rate into the track's flags word, so a rate above 16 bits would spill
    // into the bits over it.
    if (t.sample_rate == 0 || t.sample_rate > 0xFFFF || (t.channels != 1 && t.channels != 2) ||
        (t.bits != 8 && t.bits != 16)) {
      fail("audio track " + std::to_string(t.track_id) + ": " + std::to_string(t.sample_rate) +
           " Hz, " + std::to_string(t.channels) + " channels, " + std::to_string(t.bits) +
           " bits cannot be stored (rates 1..65535 Hz, mono or stereo, 8 or 16 bits)");
      // The handle already exists here, unlike in the checks above, and must be freed.
      delete e;
      return nullptr;
    }
    audio_track_init(e->tracks[i], t.sample_rate, t.channels, t.codec == AUDIO_CODEC_DCT,
                     t.quality);
  }
  return e;
}

bool encoder_add_picture(MovieEncoder* e, const EncoderPicture& pic) {
  if (e->video_parts.size() >= MAX_INDEX_CAPACITY) return fail("more than 1000000 frames");
  std::vector<uint8_t> part;
  bool key = false;
  video_encode_frame(e->video, pic, false, part, key);
  e->video_bytes += part.size();
  // An early stop 256 MiB below 4 GB, leaving room for audio and tables that are not known yet;
  // encoder_finish tests the total again. The count is never lowered, so later pictures fail too.
  if (e->video_bytes > 0xF0000000ull) return fail("the movie would exceed 4 GB");
  e->video_parts.push_back(std::move(part));
  e->keyframes.push_back(key ? 1 : 0);
  e->last_key = key;
  return true;
}

void encoder_set_threads(MovieEncoder* e, uint32_t threads) {
  video_encoder_set_threads(e->video, threads);
}

bool encoder_add_audio(MovieEncoder* e, uint32_t track, const int16_t* samples, uint32_t frames) {
  if (track >= e->tracks.size()) return fail("no audio track " + std::to_string(track));
  AudioTrackEncoder& t = e->tracks[track];
  // frames counts sample times, not values: 1000 stereo frames append 2000 values. The samples are
  // copied, so the caller may reuse its buffer.
  t.pcm.insert(t.pcm.end(), samples, samples + size_t(frames) * t.channels);
  return true;
}

bool encoder_finish(MovieEncoder* e, std::vector<uint8_t>& image) {
  const EncoderConfig& c = e->config;
  uint32_t frames = static_cast<uint32_t>(e->video_parts.size());
  if (!frames) return fail("no pictures were given");
  MovieLayout layout;
  layout.revision = c.revision;
  layout.width = c.width;
  layout.height = c.height;
  layout.rate_dividend = c.rate_dividend;
  layout.rate_divider = c.rate_divider;
  layout.video_flags = (c.flags & ENCODE_ALPHA ? VIDEO_FLAG_ALPHA : 0) |
                       (c.flags & ENCODE_GRAYSCALE ? VIDEO_FLAG_GRAYSCALE : 0) |
                       (c.scale_mode << VIDEO_SCALE_MODE_SHIFT);
  layout.index_capacity = frames;
  // Indexed parts[track][frame]; the packet loop below needs an entry for every frame of every
  // track.
  std::vector<std::vector<std::vector<uint8_t>>> parts(e->tracks.size());
  for (size_t i = 0; i < e->tracks.size(); ++i) {
    const EncoderTrackConfig& tc = c.tracks[i];
    uint32_t buffer_bytes = 0;
    audio_track_parts(e->tracks[i], frames, c.rate_dividend, c.rate_divider, parts[i],
                      buffer_bytes);
    uint32_t flags = tc.sample_rate | (tc.channels == 2 ? AUDIO_FLAG_STEREO : 0) |
                     (tc.bits == 16 ? AUDIO_FLAG_16BIT : 0) |
                     (tc.codec == AUDIO_CODEC_DCT ? AUDIO_FLAG_VARIANT_B : AUDIO_FLAG_VARIANT_A);
    layout.tracks.push_back(AudioTrackInfo{buffer_bytes, flags, tc.track_id});
  }
  // Three 4-byte words per track and one index entry more than there are frames: 2 tracks and 100
  // frames add 24 + 404 bytes to the header. The sum is 64-bit so that it can pass 4 GB and be
  // caught.
  uint64_t total = HEADER_BYTES + 12ull * e->tracks.size() + 4ull * (frames + 1);
  layout.frames.resize(frames);
  std::vector<std::vector<uint8_t>> audio(e->tracks.size());
  for (uint32_t f = 0; f < frames; ++f) {
    // Moved rather than copied, since each audio part goes into exactly one packet.
    for (size_t i = 0; i < e->tracks.size(); ++i) audio[i] = std::move(parts[i][f]);
    layout.frames[f].packet = frame_packet(audio, e->video_parts[f]);
    layout.frames[f].keyframe = e->keyframes[f] != 0;
    total += layout.frames[f].packet.size();
    if (total > 0xFFFFFFFFull) return fail("the movie would exceed 4 GB");
  }
  image = container_finish(layout);
  return true;
}

const ReconPlane& encoder_recon(const MovieEncoder* e, EncoderPlane plane) {
  return video_recon(e->video, plane);
}

bool encoder_last_keyframe(const MovieEncoder* e) { return e->last_key; }

// Null is accepted, as delete ignores it.
void close_encoder(MovieEncoder* e) { delete e; }

bool write_file_atomically(const char* path, const std::vector<uint8_t>& bytes) {
  // Made exclusively under an unpredictable name: nothing there is opened or followed.
  std::string tmp = std::string(path) + ".partXXXXXX";
  // mkstemp replaces the X's in tmp itself, so tmp then holds the real name for the rename or
  // removal. Being next to path keeps the rename within one directory.
  const int fd = mkstemp(tmp.data());
  FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!f) {
    // Saved first, because close and unlink may change errno.
    const int err = errno;
    if (fd >= 0) {
      close(fd);
      unlink(tmp.c_str());
    }
    return fail(std::string(path) + ": cannot create the file: " + std::strerror(err));
  }
  // The mask can only be read by setting it, so it is put back at once. mkstemp creates the file
  // for its owner alone; fchmod gives it the usual mode, such as 0644 for a mask of 022.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the expression so that it runs even after a short write. It also flushes
  // buffered data, so a full disk may show up only here, before the rename can replace path.
  ok = (std::fclose(f) == 0) && ok;
  if (ok && std::rename(tmp.c_str(), path) != 0) ok = false;
  if (!ok) {
    int err = errno;
    std::remove(tmp.c_str());
    return fail(std::string(path) + ": cannot write the file: " + std::strerror(err));
  }
  return true;
}

}  // namespace vexo
