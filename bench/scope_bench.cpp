// Scope::applies over a block list of 10,000 URL templates, in lookups per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filtering/scope/scope.h"
#include "foundation/url/url.h"

namespace {

// A fixed pseudo-random sequence, so every run tests the same list.
class Sequence {
public:
    std::uint32_t next() {
        // Unsigned arithmetic wraps at 2^32, which is the modulus of this generator. The low bits
        // of such a sequence repeat quickly (the lowest just alternates), so they are shifted out
        // and callers get 24 bits.
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    std::string label(std::size_t min_length, std::size_t max_length) {
        // Both bounds are included: label(4, 12) draws 4 + 0..8 letters. min_length must not
        // exceed max_length.
        const std::size_t length = min_length + next() % (max_length - min_length + 1);
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + next() % 26);
        return text;
    }
    std::string domain() {
        static const char* const tlds[] = {"com", "net", "org", "de", "co.uk", "info", "ru", "io"};
        return label(4, 12) + "." + tlds[next() % 8];
    }

private:
    std::uint32_t state_ = 12345;
};

struct BlockList {
    kelp::Scope scope;
    std::vector<kelp::Url> hits;
    std::vector<kelp::Url> misses;

    explicit BlockList(int templates) {
        Sequence random;
        scope.clear();
        for (int i = 0; i < templates; ++i) {
            // Of 20 kinds, 15 give a domain, 2 a host and path, 2 a prefix and 1 a path for any
            // host: roughly 7,500, 1,000, 1,000 and 500 of 10,000.
            const std::uint32_t kind = random.next() % 20;
            const std::string domain = random.domain();
            std::string text;
            if (kind < 15) {
                text = domain;  // a domain suffix
            } else if (kind < 17) {
                text = "*." + domain + "/" + random.label(3, 8);
            } else if (kind < 19) {
                text = random.label(3, 6) + ".*";  // wildcard at the end: a prefix chain
            } else {
                text = "/" + random.label(4, 10) + "/";  // any host: tried for every URL
            }
            scope.add_include(text);
            if (kind < 15 && hits.size() < 64) hits.emplace_back("http://www." + domain + "/index.html");
        }
        // Drawn after the templates from the same sequence, so another template count also changes
        // these URLs.
        for (int i = 0; i < 64; ++i)
            misses.emplace_back("http://" + random.label(3, 8) + "." + random.domain() + "/" + random.label(3, 9) +
                                "/page.html");
    }
};

void run(benchmark::State& state, bool hit) {
    // Built once by the first call and shared by both benchmarks, outside the timed loop.
    static const BlockList list(10000);
    const auto& urls = hit ? list.hits : list.misses;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.scope.applies(urls[i]));
        // The list must not be empty, or the remainder divides by zero; 10,000 templates fill it
        // with 64 URLs.
        i = (i + 1) % urls.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_ScopeAppliesHit(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_ScopeAppliesHit);

void BM_ScopeAppliesMiss(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_ScopeAppliesMiss);

}  // namespace
