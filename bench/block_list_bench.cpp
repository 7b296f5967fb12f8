// DynamicBlockList::lookup with 100,000 records, in lookups per second: a hit of the exact
// path, a hit of a blocked directory, a path of a listed server that nothing blocks, and a
// server the list does not hold (what every filtered GET costs).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "filtering/blocks/dynamic_block_list.h"
#include "foundation/url/url.h"

namespace {

// Fills one block list and times four kinds of lookup in it. The constructor derives the records
// and the hit URLs from the same host and section formulas, so a change to one side must be made
// on the other or expected hits become misses. Each benchmark gives run() a pointer to one URL
// vector and the result that every lookup in it must have.
constexpr int kRecords = 100000;
constexpr int kHosts = 900;

std::string host_of(int n) { return "host" + std::to_string(n) + ".example.com"; }

struct FilledList {
    // Declared before the list, which receives its address, so it is built first and destroyed
    // last.
    kelp::TimerService timer{[] { return 0u; }, false};
    kelp::DynamicBlockList list{&timer};
    std::vector<kelp::Url> exact;
    std::vector<kelp::Url> directory;
    std::vector<kelp::Url> unblocked;
    std::vector<kelp::Url> unknown;

    FilledList() {
        kelp::BlockRecord record;
        record.filter_name = "Bench";
        for (int i = 0; i < kRecords; ++i) {
            // Every tenth record blocks a directory, the others one page each.
            record.exact_path = i % 10 != 0;
            const std::string path =
                "/section" + std::to_string(i % 97) + "/page" + std::to_string(i) + ".html";
            // Hosts repeat every 900 records, a multiple of ten, so a host whose number ends in 0
            // gets only directory records and the others only single pages, 111 or 112 each.
            list.add(kelp::Url("http://" + host_of(i % kHosts) + path), "", record);
        }
        for (int i = 1; i < 64; ++i) {
            exact.emplace_back("http://" + host_of(i % kHosts) + "/section" + std::to_string(i % 97) +
                               "/page" + std::to_string(i) + ".html");
            // For i = 12 this is /section23/deeper/other12.gif on host120, below the directory of
            // record 120, /section23/page120.html.
            directory.emplace_back("http://" + host_of((i * 10) % kHosts) + "/section" +
                                   std::to_string((i * 10) % 97) + "/deeper/other" + std::to_string(i) +
                                   ".gif");
            unblocked.emplace_back("http://" + host_of(i) + "/other" + std::to_string(i) + "/no/such/page.html");
            unknown.emplace_back("http://www.unlisted" + std::to_string(i) + ".example.org/index.html");
        }
    }
};

void run(benchmark::State& state, std::vector<kelp::Url> FilledList::*urls, bool expected) {
    // Built on the first call and shared by all four benchmarks, so the records are added once,
    // outside the timed loop.
    static FilledList filled;
    const auto& list = filled.*urls;
    std::size_t i = 0;
    kelp::BlockRecord record;
    for (auto _ : state) {
        const bool found = filled.list.lookup(list[i], "", record);
        if (found != expected) state.SkipWithError("unexpected lookup result");
        benchmark::DoNotOptimize(found);
        i = (i + 1) % list.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BlockListExactHit(benchmark::State& state) { run(state, &FilledList::exact, true); }
void BM_BlockListDirectoryHit(benchmark::State& state) { run(state, &FilledList::directory, true); }
void BM_BlockListListedServerMiss(benchmark::State& state) { run(state, &FilledList::unblocked, false); }
void BM_BlockListUnknownServer(benchmark::State& state) { run(state, &FilledList::unknown, false); }

BENCHMARK(BM_BlockListExactHit);
BENCHMARK(BM_BlockListDirectoryHit);
BENCHMARK(BM_BlockListListedServerMiss);
BENCHMARK(BM_BlockListUnknownServer);

}  // namespace
