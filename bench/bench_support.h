// Helpers shared by the benchmark programs: a folder for one run's files, and
// timing an outside tool by the CPU time of its process.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace hm::bench {

// `prefix` + the process id in the temporary folder, made when the program
// starts and removed with everything in it when it ends.
class WorkDir {
public:
    explicit WorkDir(std::string_view prefix)
        : path_(std::filesystem::temp_directory_path() / (std::string(prefix) + std::to_string(getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~WorkDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// CPU seconds (user + system) of finished child processes so far: the tool's
// own work, apart from the wall time a busy machine adds.
inline double children_cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Runs a shell command once per iteration (process start included, as a user
// runs it) and reports its CPU time per run as "child_cpu_ms".
inline void run_command_each_iteration(benchmark::State& state, const std::string& command,
                                       const char* failure) {
    const double cpu_before = children_cpu_seconds();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError(failure);
    state.counters["child_cpu_ms"] = benchmark::Counter(
        (children_cpu_seconds() - cpu_before) * 1000.0 / static_cast<double>(state.iterations()));
}

}  // namespace hm::bench
