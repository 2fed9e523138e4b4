// vexotool encode as a user runs it: a one-line result on success; a clear
// message naming the bad file, exit status 1 and no output file on failure.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Starts the command-line tools through popen and judges them by exit status, printed text and the
// files they leave. Small helpers build Y4M and WAV inputs as byte strings, optionally cut short,
// and write them to the test temp directory; run() then passes one argument string to the encoder.
// A test that checks for an output first removes the old one or works in a new directory, so that
// what it finds comes from its own run.
std::string dir() { return ::testing::TempDir(); }

void write(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// stat follows symlinks, so a link whose target is gone counts as absent.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Runs the tool; returns its exit status and captures stdout and stderr.
int run(const std::string& args, std::string& out) {
  // The shell that popen starts splits args at spaces, so a caller can pass a whole option list as
  // one string.
  std::string cmd = std::string(VEXOTOOL) + " encode " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  out.clear();
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int st = pclose(p);
  // A child that did not exit normally gives -1, which matches none of the statuses the tests
  // expect.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A frame is 6 bytes of marker, 256 of luma and 128 of chroma, 390 in all; luma is flat at 40, 50,
// 60 and so on. truncate_last shortens only the last frame, so y4m(3, 100) has two whole frames
// and one of 290 bytes.
std::string y4m(int frames, int truncate_last = 0) {
  std::string s = "YUV4MPEG2 W16 H16 F25:1 C420\n";
  for (int i = 0; i < frames; ++i) {
    std::string f = "FRAME\n" + std::string(256, char(40 + 10 * i)) + std::string(128, char(128));
    if (i == frames - 1) f.resize(f.size() - truncate_last);
    s += f;
  }
  return s;
}

// The data chunk announces declared bytes while actual zero bytes follow, so unequal arguments
// make a file that ends too early.
std::string wav(uint32_t declared, size_t actual) {
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // The explicit length 4 keeps the zero bytes, at which a plain C string would end. The fields
  // say PCM, one channel, 8000 Hz, 16000 bytes a second, 2 bytes a sample frame, 16 bits.
  std::string fmt = std::string("\x01\x00\x01\x00", 4) + u32(8000) + u32(16000) +
                    std::string("\x02\x00\x10\x00", 4);
  return "RIFF" + u32(uint32_t(36 + actual)) + "WAVEfmt " + u32(16) + fmt + "data" + u32(declared) +
         std::string(actual, '\0');
}

TEST(EncodeCommand, WritesAMovieAndReportsIt) {
  write(dir() + "/good.y4m", y4m(3));
  write(dir() + "/good.wav", wav(3200, 3200));
  std::string out, movie = dir() + "/good.vxo";
  std::remove(movie.c_str());
  ASSERT_EQ(run(dir() + "/good.y4m --wav " + dir() +
                    "/good.wav --track-id 5 --codec dct --revision h -o " + movie,
                out),
            0)
      << out;
  EXPECT_TRUE(exists(movie));
  EXPECT_NE(out.find("3 frames"), std::string::npos) << out;
  EXPECT_NE(out.find("luma PSNR"), std::string::npos) << out;
  EXPECT_NE(out.find("bits per pixel"), std::string::npos) << out;
}

// The reconstruction file holds the pictures the encoder's own decoder loop
// produced: for flat pictures they are the input itself.
TEST(EncodeCommand, WritesTheReconstructionOnRequest) {
  write(dir() + "/flat.y4m", y4m(2));
  std::string out, recon = dir() + "/flat.recon.y4m";
  std::remove(recon.c_str());
  ASSERT_EQ(
      run(dir() + "/flat.y4m --quality 100 --recon " + recon + " -o " + dir() + "/flat.vxo", out),
      0)
      << out;
  FILE* f = std::fopen(recon.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string got;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, f)) got.append(buf, n);
  std::fclose(f);
  std::string want = y4m(2);
  // Only what follows the first newline is compared, so the tool may word its stream header
  // differently while the frames must match byte for byte.
  EXPECT_EQ(got.substr(got.find('\n')), want.substr(want.find('\n')));
}

TEST(SequenceGenerator, MissingPhotoIsAClearError) {
  std::string cmd =
      std::string(SEQGEN) + " photo-pan " + dir() + "/x.y4m --photo " + dir() + "/no-such.jpg 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int st = pclose(p);
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_NE(out.find("no-such.jpg"), std::string::npos) << out;
  EXPECT_NE(out.find("mate-backgrounds"), std::string::npos) << out;
}

TEST(EncodeCommand, BadInputExitsOneWithoutOutput) {
  write(dir() + "/cut.y4m", y4m(3, 100));
  write(dir() + "/ok.y4m", y4m(2));
  // A header with no frame behind it is enough here, as the width alone is meant to be refused.
  write(dir() + "/big.y4m", "YUV4MPEG2 W40000 H16 F25:1\n");
  write(dir() + "/short.wav", wav(32000, 100));
  write(dir() + "/alpha.y4m", "YUV4MPEG2 W8 H8 F25:1\n");
  // names is the text the output must contain, so that the user can tell which of several inputs
  // is at fault.
  struct Case {
    std::string args, names;
  } cases[] = {
      {dir() + "/cut.y4m", "cut.y4m"},
      {dir() + "/big.y4m", "big.y4m"},
      {dir() + "/missing.y4m", "missing.y4m"},
      {dir() + "/ok.y4m --wav " + dir() + "/short.wav", "short.wav"},
      {dir() + "/ok.y4m --alpha " + dir() + "/alpha.y4m", "alpha.y4m"},
  };
  for (const Case& c : cases) {
    std::string out, movie = dir() + "/bad.vxo";
    std::remove(movie.c_str());
    EXPECT_EQ(run(c.args + " -o " + movie, out), 1) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.names), std::string::npos) << out;
    EXPECT_FALSE(exists(movie)) << c.args;
  }
}

// The movie and the reconstruction replace regular files whole (through a
// symlink, which stays, with the old permission bits) or not at all.
TEST(EncodeCommand, OutputsReplaceFilesWholeOrNotAtAll) {
  // mkdtemp replaces the XXXXXX inside the string itself, so scratch holds the real path
  // afterwards.
  std::string scratch = dir() + "/encode_out_XXXXXX";
  ASSERT_NE(mkdtemp(scratch.data()), nullptr);
  const std::string target = scratch + "/target.vxo", link = scratch + "/link.vxo";
  const std::string recon = scratch + "/recon.y4m";
  write(scratch + "/ok.y4m", y4m(2));
  write(scratch + "/cut.y4m", y4m(3, 100));
  write(target, "old");
  // chmod sets the bits regardless of the umask, which gives the later check a known value to
  // compare with.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink("target.vxo", link.c_str()), 0);
  auto read = [](const std::string& path) {
    std::string got;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buf[4096];
      while (size_t n = std::fread(buf, 1, sizeof buf, f)) got.append(buf, n);
      std::fclose(f);
    }
    return got;
  };
  auto names = [&] {
    std::string all;
    if (DIR* d = opendir(scratch.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') all += std::string(e->d_name) + " ";
      closedir(d);
    }
    return all;
  };
  std::string out;
  // The failing run comes first, while the target still holds "old"; the good run then uses the
  // same paths.
  EXPECT_EQ(run(scratch + "/cut.y4m --recon " + recon + " -o " + link, out), 1) << out;
  EXPECT_EQ(read(target), "old");
  EXPECT_FALSE(exists(recon));
  EXPECT_EQ(run(scratch + "/ok.y4m --recon " + recon + " -o " + link, out), 0) << out;
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read(target).substr(0, 3), "VXO");
  EXPECT_EQ(read(recon).substr(0, 10), "YUV4MPEG2 ");
  // No temporary is left beside them.
  EXPECT_EQ(names().find(".part"), std::string::npos) << names();
  for (const char* n : {"ok.y4m", "cut.y4m", "target.vxo", "link.vxo", "recon.y4m"})
    std::remove((scratch + "/" + n).c_str());
  // rmdir succeeds only on an empty directory, so it also catches leftover dot files, which
  // names() skips.
  EXPECT_EQ(rmdir(scratch.c_str()), 0) << names();
}

}  // namespace
