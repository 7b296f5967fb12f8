// The cost of counting one transaction: the hand-over of an upstream connection to the
// traffic logger, from 1 to 64 worker threads at once over a few hundred host and user
// pairs, with the flush task writing the day file every few milliseconds as it would on
// the timer thread; and the same hand-overs to the sink that drops them, for comparison.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/traffic/traffic_logger.h"

namespace {

using namespace kelp;

constexpr int kHosts = 200;

std::vector<std::string> make_hosts() {
    std::vector<std::string> hosts;
    for (int i = 0; i < kHosts; ++i) hosts.push_back("www.host" + std::to_string(i) + ".example");
    return hosts;
}

const std::vector<std::string>& hosts() {
    static const std::vector<std::string> made = make_hosts();
    return made;
}

// An open logger on a fresh directory with a thread that writes its changes, as the flush
// task does, while the benchmark runs.
struct OpenLogger {
    OpenLogger() {
        directory = (std::filesystem::temp_directory_path() / "kelp-traffic-bench").string();
        std::filesystem::create_directories(directory);
        logger.init(directory);
        writer = std::thread([this] {
            while (!done) {
                logger.write_changes();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~OpenLogger() {
        done = true;
        writer.join();
        logger.close();
        std::filesystem::remove_all(directory);
    }

    // A timer without a thread: the writer above stands in for the flush task.
    TimerService timer{TimerService::steady_clock_ms, false};
    TrafficLogger logger{&timer};
    std::string directory;
    std::atomic<bool> done{false};
    std::thread writer;
};

void count_hand_overs(benchmark::State& state, TrafficSink& sink) {
    const std::string user = state.thread_index() % 2 ? "alice" : "";
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7;
    for (auto _ : state) {
        sink.record(hosts()[i++ % kHosts], user, "", 1350, 230);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DiscardingSinkRecord(benchmark::State& state) {
    static DiscardingTrafficSink sink;
    count_hand_overs(state, sink);
}
BENCHMARK(BM_DiscardingSinkRecord)->ThreadRange(1, 64)->UseRealTime();

// Runs after the discarding sink's benchmark, so that the writer thread only runs here.
void BM_TrafficLoggerRecord(benchmark::State& state) {
    static OpenLogger open;
    count_hand_overs(state, open.logger);
}
BENCHMARK(BM_TrafficLoggerRecord)->ThreadRange(1, 64)->UseRealTime();

}  // namespace
