// Encoding speed at 640×360, default quality, one thread: a keyframe
// followed by inter frames of a moving synthetic picture (and of the photo
// pan when its sequence file is given in VEXO_BENCH_Y4M). The peer is a
// plain copy of the same pictures, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "sdk/encode/video_encoder.h"
#include "sdk/encode/y4m_reader.h"
#include "tests/encode/synthetic.h"

namespace {

constexpr uint32_t W = 640, H = 360, FRAMES = 16;

struct Clip {
    std::vector<vexo::Picture420> pics;
};

const Clip& clip() {
    static Clip c = [] {
        Clip k;
        const char* path = std::getenv("VEXO_BENCH_Y4M");
        if (path) {
            vexo::Y4mReader r;
            std::string err;
            vexo::Picture420 p;
            if (vexo::y4m_open(r, path, err)) {
                while (k.pics.size() < FRAMES && vexo::y4m_read(r, p, err) == 1)
                    if (p.width == W && p.height == H) k.pics.push_back(p);
                vexo::y4m_close(r);
            }
        }
        for (uint32_t n = 0; k.pics.size() < FRAMES; ++n) {
            vexo_test::Frame420 f = vexo_test::make_frame(W, H, int(n) * 2, int(n), 1);
            vexo::Picture420 p;
            p.width = W;
            p.height = H;
            p.y = f.y;
            p.cb = f.cb;
            p.cr = f.cr;
            k.pics.push_back(p);
        }
        return k;
    }();
    return c;
}

void BM_EncodeFrames640x360(benchmark::State& state) {
    const Clip& c = clip();
    std::vector<uint8_t> part;
    size_t bytes = 0;
    for (auto _ : state) {
        vexo::VideoEncoder e;
        vexo::video_encoder_init(e, W, H, 'i', false, false, 75, 0);
        for (const auto& p : c.pics) {
            vexo::EncoderPicture ep{p.y.data(), W, p.cb.data(), p.cr.data(), W / 2, nullptr, 0};
            part.clear();
            bool key;
            vexo::video_encode_frame(e, ep, false, part, key);
            bytes += part.size();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * c.pics.size());
    state.counters["bytes_per_frame"] = double(bytes) / double(state.iterations() * c.pics.size());
}
BENCHMARK(BM_EncodeFrames640x360)->Unit(benchmark::kMillisecond);

// Peer: copying the same pictures (the floor of any per-frame work).
void BM_CopyFrames640x360(benchmark::State& state) {
    const Clip& c = clip();
    std::vector<uint8_t> dst(W * H * 3 / 2);
    for (auto _ : state) {
        for (const auto& p : c.pics) {
            std::memcpy(dst.data(), p.y.data(), p.y.size());
            std::memcpy(dst.data() + p.y.size(), p.cb.data(), p.cb.size());
            std::memcpy(dst.data() + p.y.size() + p.cb.size(), p.cr.data(), p.cr.size());
            benchmark::DoNotOptimize(dst.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * c.pics.size());
}
BENCHMARK(BM_CopyFrames640x360)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
