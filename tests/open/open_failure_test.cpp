/*
 * Opens movies that are damaged, missing or served by a caller's provider, and checks the error
 * text and that descriptors, providers and the IO thread are released. The damaged ones are mostly
 * built from a valid header or container with a few bytes changed, then opened from a temporary
 * file, from memory or both. In the provider tests, image_open stores a pointer to the global
 * g_image in provider_data, and the other callbacks find the image through it. g_image has to be
 * filled and the provider installed before each such open, because an installed provider serves
 * one open only. The last test has two threads open the same file over and over.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <vexo/vexo.h>

#include "sdk/decode/input/container.h"
#include "sdk/decode/input/io_thread.h"
#include "tests/open/open_helpers.h"

namespace {

using vexo::ContainerHeader;
using vexo::Movie;
using vexo::movie_of;
using vexo::MovieLayout;
using vexo_test::TempFile;

struct FileCase {
  const char* what;
  std::vector<uint8_t> (*make)();
  const char* error;  // null: opens
};

// The change is made before the container is built around the header, so damage to the index has
// to be applied to the returned bytes instead.
std::vector<uint8_t> header_with(void (*change)(ContainerHeader&)) {
  ContainerHeader h = vexo_test::valid_header();
  change(h);
  return vexo_test::container_for_header(h);
}

// Several rows come in pairs around a limit: capacity 1,000,000 opens and 1,000,001 does not, and
// two equal index entries fail while two that differ only in the lowest bit pass.
const FileCase kFileCases[] = {
    {"empty file", [] { return std::vector<uint8_t>(); }, "Not a Vexo file."},
    {"short header",
     [] {
       std::vector<uint8_t> b = header_with([](ContainerHeader&) {});
       b.resize(43);
       return b;
     },
     "Not a Vexo file."},
    {"revision j",
     [] {
       return header_with([](ContainerHeader& h) { h.signature = vexo::signature_word('j'); });
     },
     "Not a Vexo file."},
    {"no frames", [] { return header_with([](ContainerHeader& h) { h.frame_count = 0; }); },
     "The file doesn't contain any compressed frames yet."},
    {"capacity 1,000,000",
     [] {
       return header_with([](ContainerHeader& h) {
         h.index_capacity = 1000000;
         // 44 for the header, 4 for each of the 1,000,001 index entries (one more than the
         // capacity) and 8 more, less the 8 this field leaves out: 4,000,048. With the size
         // consistent, the capacity alone decides the result.
         h.file_size_minus_8 = 44 + 4 * 1000001 + 8 - 8;
       });
     },
     nullptr},
    {"capacity 1,000,001",
     [] {
       return header_with([](ContainerHeader& h) {
         h.index_capacity = 1000001;
         h.file_size_minus_8 = 44 + 4 * 1000002 + 8 - 8;
       });
     },
     "The file has a corrupt header."},
    {"256 tracks",
     [] {
       return header_with([](ContainerHeader& h) {
         h.audio_track_count = 256;
         h.file_size_minus_8 = 257 * 4 * 4;  // the smallest the table check allows
       });
     },
     nullptr},
    {"width 32768", [] { return header_with([](ContainerHeader& h) { h.width = 32768; }); },
     "The file has a corrupt header."},
    {"truncated table",
     [] {
       std::vector<uint8_t> b = header_with([](ContainerHeader& h) {
         h.index_capacity = 100;
         h.file_size_minus_8 = 4000;
       });
       // 200 bytes hold 50 of the 101 index entries. The claimed size of 4000 hides this from the
       // header check, so it only shows when the table is read.
       b.resize(44 + 200);
       return b;
     },
     "Error reading Vexo header."},
    {"equal index entries",
     [] {
       std::vector<uint8_t> b = header_with([](ContainerHeader&) {});
       // Entry 2 becomes a copy of entry 1, which leaves frame 2 with no length.
       vexo::store_u32le(&b[44 + 8], vexo::load_u32le(&b[44 + 4]));
       return b;
     },
     "This file has bad frame size data."},
    {"entries differing in the keyframe bit",
     [] {
       std::vector<uint8_t> b = header_with([](ContainerHeader&) {});
       // The offsets are the same here too, but the raw words differ in the lowest bit, so this
       // file has to open.
       vexo::store_u32le(&b[44 + 8], vexo::load_u32le(&b[44 + 4]) | 1);
       return b;
     },
     nullptr},
};

TEST(OpenFailure, FileChecksReportTheirTextsAndReleaseEverything) {
  // Counted before the first open and compared after each round, so a descriptor leaked by one
  // case is reported under that case.
  int descriptors = vexo_test::open_descriptor_count();
  for (const FileCase& c : kFileCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = c.make();
    TempFile f("fail", bytes);
    for (uint32_t flags : {0u, vexo::OPEN_NO_FRAME_BUFFERS | vexo::OPEN_NO_IO_THREAD}) {
      vexo::MovieHandle* h = vexo::open_movie(f.path.c_str(), flags | vexo::OPEN_NO_FRAME_BUFFERS);
      if (c.error) {
        EXPECT_EQ(h, nullptr);
        EXPECT_STREQ(vexo::get_last_error(), c.error);
      } else {
        ASSERT_NE(h, nullptr) << vexo::get_last_error();
        vexo::close_movie(h);
      }
      EXPECT_EQ(vexo_test::open_descriptor_count(), descriptors);
      // The same bytes from memory (a short image is not tried: memory has no length).
      if (bytes.size() >= 44) {
        h = vexo::open_movie(bytes.data(), vexo::OPEN_FROM_MEMORY | vexo::OPEN_NO_FRAME_BUFFERS);
        // The read error depends on where the file stops, which a bare memory image cannot show.
        // That case is therefore left out of the comparison, and its handle is simply closed if
        // there is one.
        if (c.error && std::strcmp(c.error, "Error reading Vexo header.") != 0) {
          EXPECT_EQ(h, nullptr);
          EXPECT_STREQ(vexo::get_last_error(), c.error);
        } else if (!c.error) {
          ASSERT_NE(h, nullptr);
          vexo::close_movie(h);
        } else {
          vexo::close_movie(h);  // a memory image is never read short
        }
      }
    }
  }
  EXPECT_FALSE(vexo::io_thread_running());
}

TEST(OpenFailure, MissingFile) {
  EXPECT_EQ(vexo::open_movie("/nonexistent/dir/movie.vxo", 0), nullptr);
  EXPECT_STREQ(vexo::get_last_error(), "Error opening file.");
  // -1 is never a valid descriptor, so the handle path must fail with the same text as a missing
  // name.
  EXPECT_EQ(vexo::open_movie(vexo::file_handle_name(-1), vexo::OPEN_FILE_HANDLE), nullptr);
  EXPECT_STREQ(vexo::get_last_error(), "Error opening file.");
}

// Sets its own text before failing; the open must keep it and not replace it with the general one.
uint32_t provider_that_explains(vexo::InputProvider*, const void*, uint32_t) {
  vexo::set_last_error("Tape not inserted.");
  return 0;
}

// Fails without a text, so the open has to supply "Error opening file." itself.
uint32_t provider_that_fails(vexo::InputProvider*, const void*, uint32_t) { return 0; }

// Counts the calls of half_close, to show that a rejected provider is still closed exactly once.
uint32_t g_half_closed;
void half_close(vexo::InputProvider*) { ++g_half_closed; }
// Claims success but fills only some of its operations.
uint32_t provider_half_filled(vexo::InputProvider* io, const void*, uint32_t) {
  io->close = half_close;
  return 1;
}

TEST(OpenFailure, InputProviders) {
  EXPECT_EQ(vexo::open_movie("x", vexo::OPEN_IO_PROVIDER), nullptr);
  EXPECT_STREQ(vexo::get_last_error(), "No file IO provider installed.");
  vexo::set_io_provider(provider_that_explains);
  EXPECT_EQ(vexo::open_movie("x", vexo::OPEN_IO_PROVIDER), nullptr);
  EXPECT_STREQ(vexo::get_last_error(), "Tape not inserted.");
  vexo::set_io_provider(provider_that_fails);
  EXPECT_EQ(vexo::open_movie("x", vexo::OPEN_IO_PROVIDER), nullptr);
  EXPECT_STREQ(vexo::get_last_error(), "Error opening file.");
  // The provider reports success but leaves operations empty. The open has to notice this before
  // using them, fail, and still call the close it was given.
  vexo::set_io_provider(provider_half_filled);
  g_half_closed = 0;
  EXPECT_EQ(vexo::open_movie("x", vexo::OPEN_IO_PROVIDER), nullptr);
  EXPECT_STREQ(vexo::get_last_error(), "Error opening file.");
  EXPECT_EQ(g_half_closed, 1u);
  // Used once: the next open has none again.
  EXPECT_EQ(vexo::open_movie("x", vexo::OPEN_IO_PROVIDER), nullptr);
  EXPECT_STREQ(vexo::get_last_error(), "No file IO provider installed.");
}

// A caller's provider serving a memory image.
struct ImageProvider {
  // Not owned: the vector must outlive the movie that reads from it.
  const std::vector<uint8_t>* bytes;
  uint32_t position;
  uint32_t closes;
};
// provider_data is raw storage inside the InputProvider. image_open writes a pointer into it, so
// it is read back as a pointer to a pointer.
ImageProvider* image_of(vexo::InputProvider* io) {
  return *reinterpret_cast<ImageProvider**>(io->provider_data);
}
ImageProvider g_image;

// An offset of 0xFFFFFFFF means to go on from the current position; any other value seeks first. A
// request past the end copies what is left and sets read_error: with 100 bytes, position 90 and
// size 20, it copies 10, moves to 100 and returns 10.
uint32_t image_read(vexo::InputProvider* io, uint32_t offset, void* out, uint32_t size) {
  ImageProvider* p = image_of(io);
  if (offset != 0xFFFFFFFF) p->position = offset;
  // Compared before subtracting, so a position beyond the end gives 0 and not a huge unsigned
  // number.
  uint32_t left = p->position < p->bytes->size() ? uint32_t(p->bytes->size()) - p->position : 0;
  uint32_t n = size < left ? size : left;
  std::memcpy(out, p->bytes->data() + p->position, n);
  p->position += n;
  if (n < size) io->read_error = 1;
  return n;
}
// The frame number is ignored, since the offset alone finds the data.
uint32_t image_read_frame(vexo::InputProvider* io, uint32_t, uint32_t offset, void* out,
                          uint32_t size) {
  return image_read(io, offset, out, size);
}
uint32_t image_buffer_size(vexo::InputProvider*, uint32_t) { return 1 << 20; }
void image_set_info(vexo::InputProvider*, void*, uint32_t, uint32_t, uint32_t) {}
// Returning 0 means that nothing was read ahead, so the frames arrive through read_frame.
uint32_t image_background(vexo::InputProvider*) { return 0; }
void image_close(vexo::InputProvider* io) { ++image_of(io)->closes; }
uint32_t image_control(vexo::InputProvider*, uint32_t) { return 0; }

// Fills in all seven operations, unlike provider_half_filled, and returns 1 for success.
uint32_t image_open(vexo::InputProvider* io, const void*, uint32_t) {
  *reinterpret_cast<ImageProvider**>(io->provider_data) = &g_image;
  io->read_header = image_read;
  io->read_frame = image_read_frame;
  io->get_buffer_size = image_buffer_size;
  io->set_info = image_set_info;
  io->background_read = image_background;
  io->close = image_close;
  io->control = image_control;
  return 1;
}

TEST(OpenFailure, CallersProviderIsUsedAndClosed) {
  MovieLayout l = vexo_test::streaming_movie();
  std::vector<uint8_t> bytes = vexo::container_finish(l);
  // Resets the position and the close count along with the image, so each half of the test counts
  // from 0.
  g_image = {&bytes, 0, 0};
  vexo::set_io_provider(image_open);
  vexo::MovieHandle* h = vexo::open_movie("ignored", vexo::OPEN_IO_PROVIDER);
  ASSERT_NE(h, nullptr) << vexo::get_last_error();
  // 130 is ten more than the movie's 120 frames, so the reads also go round to the start through
  // the provider.
  vexo_test::expect_frames(movie_of(h), l, 130);
  EXPECT_EQ(g_image.closes, 0u);
  vexo::close_movie(h);
  EXPECT_EQ(g_image.closes, 1u);

  // A failure after the header closes it too.
  std::vector<uint8_t> bad = bytes;
  // Makes entry 2 equal to entry 1. The header is still good, so the open fails only after the
  // provider has been opened and read.
  vexo::store_u32le(&bad[44 + 8], vexo::load_u32le(&bad[44 + 4]));
  g_image = {&bad, 0, 0};
  vexo::set_io_provider(image_open);
  EXPECT_EQ(vexo::open_movie("ignored", vexo::OPEN_IO_PROVIDER), nullptr);
  EXPECT_STREQ(vexo::get_last_error(), "This file has bad frame size data.");
  EXPECT_EQ(g_image.closes, 1u);
}

// Damaged files open or fail, and every frame they describe stays inside
// the engine's buffers.
TEST(OpenFailure, DamagedFilesNeverReadOutsideTheirBuffers) {
  MovieLayout l = vexo_test::patterned_movie({400, 900, 50, 1200, 700, 300, 800, 600});
  l.tracks = {{1000, 0x8000AC44, 1}};
  const std::vector<uint8_t> good = vexo::container_finish(l);
  TempFile f("damaged");
  // A fixed seed repeats the same 300 damaged files on every run.
  std::mt19937 rng(20261218);
  // 44 bytes of header, 12 for the one track and 9 index entries for 8 frames: 92 bytes. The
  // damage is kept to these, where the sizes and offsets are.
  const size_t head = 44 + 12 + 4 * 9;
  int opened = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = good;
    int changes = 1 + rng() % 4;
    for (int k = 0; k < changes; ++k) {
      size_t at = rng() % head;
      switch (rng() % 3) {
        case 0:
          bytes[at] ^= uint8_t(1u << (rng() % 8));
          break;
        case 1:
          bytes[at] = uint8_t(rng());
          break;
        default:
          // Rounding down to a multiple of 4 keeps the word within the head: at = 91 writes bytes
          // 88 to 91.
          vexo::store_u32le(&bytes[at & ~size_t(3)], uint32_t(rng()));
          break;
      }
    }
    // About one file in four is also cut, possibly down to nothing.
    if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    f.write(bytes);
    uint32_t flags = vexo::OPEN_NO_FRAME_BUFFERS | (round % 2 ? vexo::OPEN_NO_IO_THREAD : 0);
    vexo::MovieHandle* h = vexo::open_movie(f.path.c_str(), flags);
    if (!h) continue;
    ++opened;
    Movie* m = movie_of(h);
    // A damaged header may claim a huge number of frames, so at most 16 are read.
    for (uint32_t n = 1; n <= m->frame_count && n <= 16; ++n) {
      vexo::fetch_frame(m, n);
      vexo::complete_frame_io(m);
      // Touches every byte the frame claims, so that a memory checker can see a read outside the
      // buffer; volatile keeps the compiler from dropping the loop.
      volatile uint8_t sum = 0;
      for (uint32_t i = 0; i < m->frame_size; ++i) sum = uint8_t(sum + m->frame_data[i]);
    }
    vexo::close_movie(h);
  }
  // Guards against a run in which nearly every file is refused and the frame checks hardly happen.
  EXPECT_GT(opened, 10);
}

TEST(OpenFailure, IndexPointingOutsideTheDataIsCut) {
  MovieLayout l = vexo_test::patterned_movie({100, 100, 100});
  std::vector<uint8_t> bytes = vexo::container_finish(l);
  // Frame 2 claims to run far past the end of the container and past the
  // largest frame size.
  vexo::store_u32le(&bytes[44 + 8], 0x7FFFFF00);
  vexo::store_u32le(&bytes[44 + 12], 0x7FFFFF10);
  std::vector<uint8_t> image(bytes);
  vexo::MovieHandle* h = vexo::open_movie(image.data(), vexo::OPEN_FROM_MEMORY);
  ASSERT_NE(h, nullptr) << vexo::get_last_error();
  Movie* m = movie_of(h);
  for (uint32_t n = 1; n <= 3; ++n) {
    vexo::fetch_frame(m, n);
    // From memory, both ends of each frame must stay within the image, whatever the index says.
    EXPECT_GE(m->frame_data, m->preloaded_data);
    EXPECT_LE(m->frame_data + m->frame_size, image.data() + image.size());
  }
  vexo::close_movie(h);
  TempFile f("cut", bytes);
  h = vexo::open_movie(f.path.c_str(), vexo::OPEN_NO_IO_THREAD | vexo::OPEN_IO_SIZE);
  ASSERT_NE(h, nullptr);
  m = movie_of(h);
  for (uint32_t n = 1; n <= 3; ++n) {
    vexo::fetch_frame(m, n);
    vexo::complete_frame_io(m);
    // From a file there is no image to stay within; here the frame size itself must be held down,
    // to at most 1280 bytes over the largest frame.
    EXPECT_LE(m->frame_size, m->largest_frame_size + 1280u);
  }
  vexo::close_movie(h);
}

TEST(OpenConcurrency, SameFileFromTwoThreadsAndManyCycles) {
  MovieLayout l = vexo_test::streaming_movie();
  TempFile f("concurrent", vexo::container_finish(l));
  int descriptors = vexo_test::open_descriptor_count();
  auto worker = [&](int seed, int cycles, bool* ok) {
    *ok = true;
    for (int i = 0; i < cycles; ++i) {
      // The seed shifts the choice, so the two threads do not use OPEN_NO_FILL in the same cycles.
      uint32_t flags = (i + seed) % 3 == 0 ? vexo::OPEN_NO_FILL : 0;
      vexo::MovieHandle* h = vexo::open_movie(f.path.c_str(), flags);
      if (!h) {
        *ok = false;
        return;
      }
      Movie* m = movie_of(h);
      for (uint32_t n = 1; n <= 4; ++n) {
        // Steps of 37 jump about in the 120 frames and wrap: seed 1, cycle 0 reads 49, 86, 3 and
        // 40.
        uint32_t frame = (n * 37 + seed * 11 + i) % 120 + 1;
        vexo::fetch_frame(m, frame);
        vexo::complete_frame_io(m);
        std::vector<uint8_t> want = l.frames[frame - 1].packet;
        // Packets of odd length are stored with a zero byte added, so frame_size is even and the
        // expected bytes need the same padding.
        if (want.size() & 1) want.push_back(0);
        if (std::vector<uint8_t>(m->frame_data, m->frame_data + m->frame_size) != want) *ok = false;
      }
      vexo::close_movie(h);
    }
  };
  bool ok_a = false, ok_b = false;
  std::thread a(worker, 1, 60, &ok_a);
  std::thread b(worker, 2, 60, &ok_b);
  // ok_a and ok_b are written by the workers and may be read only after both joins.
  a.join();
  b.join();
  EXPECT_TRUE(ok_a);
  EXPECT_TRUE(ok_b);
  // Both threads have closed every movie by now, so descriptors, users and the IO thread must all
  // be back where they were.
  EXPECT_EQ(vexo_test::open_descriptor_count(), descriptors);
  EXPECT_FALSE(vexo::io_thread_running());
  EXPECT_EQ(vexo::io_thread_users(), 0u);
}

}  // namespace
