// Recovery copies while the window draws: a document with 100 MB of pictures
// is edited at 60 frames a second, and a snapshot is handed to the writer in
// every frame (far more often than the schedule asks, to press the hand-off)
// while the worker writes copies. The figure is the longest frame's snapshot
// plus hand-off, which must stay well under a frame (16 ms).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "recovery/recovery_writer.h"
#include "templates/templates.h"

using namespace hm;
using Clock = std::chrono::steady_clock;

namespace {

// The sale flyer with `count` pictures of random bytes (as incompressible as
// real JPEG data) making up `total_mb`.
Document flyer_with_pictures(std::size_t total_mb, std::size_t count) {
    Document d = make_template(1);
    std::mt19937_64 rng(11);
    const std::size_t each = total_mb * 1024 * 1024 / count;
    for (std::size_t i = 0; i < count; ++i) {
        ByteVec bytes(each);
        for (std::size_t k = 0; k + 8 <= each; k += 8) {
            const std::uint64_t v = rng();
            std::memcpy(bytes.data() + k, &v, 8);
        }
        const std::string key = add_image(d, std::move(bytes));
        d.pages[0].objs.push_back(Obj{allocate_id(d), {10, 10, 80, 60}, Picture{key, 1.0f}, LockState::Free});
    }
    return d;
}

// CPU time of the calling thread: tells the hand-off's own work from time the
// thread spent waiting for a core on a busy machine.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

const bench::WorkDir work_dir("hm_recovery_bench_");

void BM_SnapshotFramesWhileWriting100MB(benchmark::State& state) {
    Document doc = flyer_with_pictures(100, 20);
    const std::optional<std::filesystem::path> path = work_dir / "flyer.hmly";
    constexpr int FRAMES = 600;  // ten seconds of frames
    constexpr auto FRAME = std::chrono::microseconds(16'667);
    std::vector<double> handoff_ms, copy_ms;
    double max_cpu_ms = 0;
    RecoveryWriterStats stats;
    for (auto _ : state) {
        RecoveryWriter writer(recovery_slot(work_dir.path() / "recovery"));
        handoff_ms.clear();
        copy_ms.clear();
        Clock::time_point next = Clock::now();
        for (int f = 0; f < FRAMES; ++f) {
            doc.pages[0].objs[0].rect.x = static_cast<float>(f % 100);  // the frame's edit
            const double cpu0 = thread_cpu_ms();
            const auto t0 = Clock::now();
            Document snapshot = copy(doc);
            const auto t1 = Clock::now();
            writer.submit(std::move(snapshot), make_record(doc, path, writer.owner()));
            const auto t2 = Clock::now();
            max_cpu_ms = std::max(max_cpu_ms, thread_cpu_ms() - cpu0);
            copy_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            handoff_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
            next += FRAME;
            std::this_thread::sleep_until(next);
        }
        writer.finish();
        stats = writer.stats();
    }
    std::sort(handoff_ms.begin(), handoff_ms.end());
    double sum = 0;
    for (double v : handoff_ms) sum += v;
    state.counters["max_frame_ms"] = handoff_ms.back();
    state.counters["max_frame_cpu_ms"] = max_cpu_ms;
    state.counters["p99_frame_ms"] = handoff_ms[handoff_ms.size() * 99 / 100];
    state.counters["mean_frame_ms"] = sum / static_cast<double>(handoff_ms.size());
    double copy_sum = 0;
    for (double v : copy_ms) copy_sum += v;
    state.counters["mean_copy_ms"] = copy_sum / static_cast<double>(copy_ms.size());
    state.counters["copies_written"] = static_cast<double>(stats.written);
    state.counters["failed"] = static_cast<double>(stats.failed);
}
BENCHMARK(BM_SnapshotFramesWhileWriting100MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One copy of the same document, written on the calling thread: how long
// the worker is busy per copy.
void BM_WriteCopy100MB(benchmark::State& state) {
    const Document doc = flyer_with_pictures(100, 20);
    const RecoverySlot slot = recovery_slot(work_dir.path() / "recovery-one");
    const RecoveryRecord record = make_record(doc, std::nullopt);
    for (auto _ : state) {
        Status st = write_copy(slot, doc, record);
        if (!st) state.SkipWithError(st.error().text.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (100 << 20));
}
BENCHMARK(BM_WriteCopy100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
