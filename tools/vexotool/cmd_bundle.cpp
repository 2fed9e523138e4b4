// vexotool bundle PLAYER MOVIE -o OUT [--switches TEXT]: a copy of the
// player with the movie appended, its embedded command line rewritten to
// play that movie from its own file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vexo/vexo.h>

#include "tools/doredode/embedded_command_line.h"
#include "tools/vexotool/commands.h"
#include "tools/vexotool/input_file.h"
#include "tools/vexotool/output_file.h"

namespace vexotool {
namespace {

const char kBundleHelp[] =
    "usage: vexotool bundle PLAYER MOVIE -o OUT [--switches TEXT]\n"
    "\n"
    "Writes OUT: a copy of the player executable PLAYER with the movie MOVIE\n"
    "appended, its embedded command line rewritten to ':' and the byte offset where\n"
    "the movie starts, then TEXT. Run, OUT plays its movie; switches given to it\n"
    "come after TEXT (a later /-X cancels an embedded /X).\n"
    "\n"
    "  -o OUT           the bundled player; made whole or not at all, executable\n"
    "  --switches TEXT  player switches stored with the movie, e.g. \"/L /S\"; the\n"
    "                   stored text holds at most 510 characters and no '~'\n"
    "  --help           show this text\n"
    "\n"
    "A PLAYER that already carries a movie is bundled without it. MOVIE must be\n"
    "one the engine opens. PLAYER or MOVIE (not both) may be - for standard input;\n"
    "OUT may be - for standard output.\n";

// Wrong usage gives exit code 2, while failure gives 1 for inputs or outputs that do not work.
int usage_error(const char* what) {
  std::fprintf(stderr, "vexotool bundle: %s (see vexotool bundle --help)\n", what);
  return 2;
}

int failure(const char* name, const char* why) {
  std::fprintf(stderr, "vexotool bundle: %s: %s\n", name, why);
  return 1;
}

// Prints like failure but returns false, so that a check can report and end a chain of conditions
// in one expression.
bool refuse(const char* name, const char* why) {
  failure(name, why);
  return false;
}

// The whole content of a file, or of standard input for "-".
bool read_whole(const char* name, uint8_t** data, uint64_t* size) {
  const bool standard_input = !std::strcmp(name, "-");
  const int fd = standard_input ? STDIN_FILENO : open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return refuse(name, std::strerror(errno));
  const bool ok = read_all(fd, data, size);
  // Saved before close, which may change errno and so hide the reason the read failed.
  const int err = errno;
  if (!standard_input) close(fd);
  if (!ok) failure(name, std::strerror(err));
  return ok;
}

// Where a movie bundled earlier starts: the stored text is ':' and a decimal
// offset past the embedded block, inside the file. 0 when there is none.
uint64_t bundled_movie_start(const uint8_t* image, uint64_t size, int64_t block) {
  const char* text = reinterpret_cast<const char*>(image + block);
  if (text[0] != ':') return 0;
  uint64_t at = 0;
  size_t i = 1;
  // Stops after 20 digits, which leaves i at 21 and is refused below. At most 19 digits are
  // accepted, and those cannot overflow 64 bits.
  for (; i < 21 && text[i] >= '0' && text[i] <= '9'; ++i) at = at * 10 + uint64_t(text[i] - '0');
  if (i == 1 || i == 21) return 0;
  // The digits must be followed by a space, before switches, or by the padding; a text such as
  // ":123x" is no offset.
  const bool ends = text[i] == ' ' || text[i] == doredode::EMBEDDED_PAD;
  const uint64_t block_end = uint64_t(block) + doredode::EMBEDDED_LENGTH;
  // An offset inside or before the block cannot be the end of a player, and one past the file
  // points at nothing. An offset equal to the size is accepted and cuts nothing off.
  return ends && at >= block_end && at <= size ? at : 0;
}

// Opens the movie as the player will, so that a movie the engine refuses is
// never bundled. The refusal names the movie and gives the engine's text.
bool movie_accepted(const char* name, const uint8_t* data, uint64_t size) {
  vexo::set_max_picture_area(0);
  // open_movie gets a pointer without a length, so the size has to be set before the call.
  vexo::set_memory_size(size);
  vexo::MovieHandle* m =
      vexo::open_movie(data, vexo::OPEN_FROM_MEMORY | vexo::OPEN_NO_FRAME_BUFFERS |
                                 vexo::OPEN_NO_FILL | vexo::OPEN_NO_IO_THREAD);
  if (!m) return refuse(name, vexo::get_last_error());
  vexo::MovieInfo info;
  // A movie that is cut short is still accepted: this only warns, and the bundle is made with the
  // frames there are.
  if (vexo::get_movie_info(m, &info) && vexo::get_complete_frames(m) < info.frame_count)
    std::fprintf(stderr, "%s: cut short: %u of %u frames are complete\n", name,
                 vexo::get_complete_frames(m), info.frame_count);
  vexo::close_movie(m);
  return true;
}

// Writes in pieces of at most 1 GiB: 2.5 GiB goes out as 1, 1 and 0.5. A size of zero writes
// nothing and succeeds.
bool write_all(OutputFile* out, const uint8_t* data, uint64_t size) {
  // The byte count of one write is 32 bits.
  for (uint64_t at = 0; at < size; at += 1u << 30)
    if (!output_write(out, data + at, uint32_t(std::min<uint64_t>(size - at, 1u << 30))))
      return false;
  return true;
}

}  // namespace

// argv starts at the first argument after the command's name, since the loop begins at 0. Returns
// 0 on success or help, 1 when an input or the output fails, and 2 for wrong usage.
int cmd_bundle(int argc, char** argv) {
  const char *player = nullptr, *movie = nullptr, *out = nullptr, *switches = nullptr;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      std::fputs(kBundleHelp, stdout);
      return 0;
    } else if (!std::strcmp(a, "-o")) {
      if (i + 1 >= argc) return usage_error("-o needs a file name");
      // The next argument is taken as it is, even with a leading dash, which is how "-o -" reaches
      // standard output.
      out = argv[++i];
    } else if (!std::strcmp(a, "--switches")) {
      if (i + 1 >= argc) return usage_error("--switches needs a text");
      switches = argv[++i];
    } else if (a[0] == '-' && a[1]) {  // "-" alone is standard input
      std::fprintf(stderr, "vexotool bundle: unknown option '%s' (see vexotool bundle --help)\n",
                   a);
      return 2;
    } else if (!player) {
      player = a;
    } else if (!movie) {
      movie = a;
    } else {
      return usage_error("more than a player and a movie");
    }
  }
  if (!player || !movie) return usage_error("a player and a movie are needed");
  if (!out) return usage_error("no output file (-o OUT)");
  // Standard input can be read to its end only once, so the second read would find nothing.
  if (!std::strcmp(player, "-") && !std::strcmp(movie, "-"))
    return usage_error("only one input can come from standard input");

  std::string text;
  if (switches) {
    // The padding character marks the end of the stored text, so one inside the switches would cut
    // off what follows it.
    if (std::strchr(switches, doredode::EMBEDDED_PAD))
      return failure("--switches", "the text cannot hold '~', which ends the stored command line");
    text = switches;
  }

  uint8_t *image = nullptr, *film = nullptr;
  uint64_t image_size = 0, film_size = 0;
  int rc = 1;
  // The player is read before the movie because the offset, and with it the length of the stored
  // text, depends on its size.
  if (!read_whole(player, &image, &image_size)) return 1;
  const int64_t block = doredode::find_embedded_command_line(image, size_t(image_size));
  if (block < 0) {
    std::free(image);
    return failure(player, "not a player: it holds no embedded command line");
  }
  // A bundled player is bundled again without its old movie.
  if (const uint64_t old = bundled_movie_start(image, image_size, block)) image_size = old;

  char where[24];
  // The movie is written straight after the image, so the image's size, without any old movie, is
  // its offset. The longest case, a colon, 20 digits and the terminator, takes 22 of the 24 bytes.
  std::snprintf(where, sizeof where, ":%" PRIu64, image_size);
  // For a player of 500000 bytes and the switches "/L /S" this gives ":500000 /L /S".
  text = text.empty() ? std::string(where) : std::string(where) + " " + text;
  // From here on a failed step clears ok and the later ones are skipped, so both buffers are freed
  // in one place at the end.
  bool ok = true;
  // Checked only now because the offset and the space count against the limit too.
  if (text.size() > doredode::EMBEDDED_MAX_TEXT) {
    char why[160];
    std::snprintf(why, sizeof why,
                  "the stored command line holds %zu characters; '%s' and the switches make %zu",
                  doredode::EMBEDDED_MAX_TEXT, where, text.size());
    ok = refuse("--switches", why);
  }
  ok = ok && read_whole(movie, &film, &film_size);
  if (ok && film_size == 0) ok = refuse(movie, "no data (nothing was written to it)");
  ok = ok && movie_accepted(movie, film, film_size);
  // The text is rewritten inside the image in memory. image_size stays the same, so the offset
  // just stored still holds; the player's file is not touched.
  if (ok && !doredode::write_embedded_command_line(image, size_t(image_size), block, text.c_str()))
    ok = refuse(player, "the embedded command line cannot be rewritten");
  // Every check is done before the output exists: a refusal leaves nothing.
  OutputFile file{};
  if (ok && output_open(&file, out)) {
    // The commit comes last, after player and movie are written in full, and rc becomes 0 only
    // when it succeeds.
    if (output_make_executable(&file) && write_all(&file, image, image_size) &&
        write_all(&file, film, film_size) && output_commit(&file))
      rc = 0;
    // Reached after a commit as well as after a failed step, so output_abandon has to accept a
    // file that is already committed.
    output_abandon(&file);
  }
  std::free(image);
  // film is still null when the movie was never read, and free accepts that.
  std::free(film);
  return rc;
}

}  // namespace vexotool
