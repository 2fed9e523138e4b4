// vexotool encode as a user runs it: a one-line result on success; a clear
// message naming the bad file, exit status 1 and no output file on failure.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

std::string dir() { return ::testing::TempDir(); }

void write(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Runs the tool; returns its exit status and captures stdout and stderr.
int run(const std::string& args, std::string& out) {
    std::string cmd = std::string(VEXOTOOL) + " encode " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    out.clear();
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string y4m(int frames, int truncate_last = 0) {
    std::string s = "YUV4MPEG2 W16 H16 F25:1 C420\n";
    for (int i = 0; i < frames; ++i) {
        std::string f = "FRAME\n" + std::string(256, char(40 + 10 * i)) + std::string(128, char(128));
        if (i == frames - 1) f.resize(f.size() - truncate_last);
        s += f;
    }
    return s;
}

std::string wav(uint32_t declared, size_t actual) {
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    std::string fmt = std::string("\x01\x00\x01\x00", 4) + u32(8000) + u32(16000) + std::string("\x02\x00\x10\x00", 4);
    return "RIFF" + u32(uint32_t(36 + actual)) + "WAVEfmt " + u32(16) + fmt + "data" + u32(declared) + std::string(actual, '\0');
}

TEST(EncodeCommand, WritesAMovieAndReportsIt) {
    write(dir() + "/good.y4m", y4m(3));
    write(dir() + "/good.wav", wav(3200, 3200));
    std::string out, movie = dir() + "/good.vxo";
    std::remove(movie.c_str());
    ASSERT_EQ(run(dir() + "/good.y4m --wav " + dir() + "/good.wav --track-id 5 --codec dct --revision h -o " + movie, out), 0) << out;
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
    ASSERT_EQ(run(dir() + "/flat.y4m --quality 100 --recon " + recon + " -o " + dir() + "/flat.vxo", out), 0) << out;
    FILE* f = std::fopen(recon.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string got;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) got.append(buf, n);
    std::fclose(f);
    std::string want = y4m(2);
    EXPECT_EQ(got.substr(got.find('\n')), want.substr(want.find('\n')));
}

TEST(SequenceGenerator, MissingPhotoIsAClearError) {
    std::string cmd = std::string(SEQGEN) + " photo-pan " + dir() + "/x.y4m --photo " + dir() + "/no-such.jpg 2>&1";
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
    write(dir() + "/big.y4m", "YUV4MPEG2 W40000 H16 F25:1\n");
    write(dir() + "/short.wav", wav(32000, 100));
    write(dir() + "/alpha.y4m", "YUV4MPEG2 W8 H8 F25:1\n");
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

}  // namespace
