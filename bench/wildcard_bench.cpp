// Wildcard matching of host and path patterns, ordinary and hostile.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/text/wildcard.h"

namespace {

void BM_HostPattern(benchmark::State& state) {
    const std::string pattern = "*.ads.example.com";
    const std::string host = "www.static.ads.example.com";
    for (auto _ : state) benchmark::DoNotOptimize(kelp::wildcard_match(pattern, host));
}
BENCHMARK(BM_HostPattern);

void BM_PathPrefix(benchmark::State& state) {
    const std::string pattern = "/banners/";
    const std::string path = "/banners/2007/02/top.gif?id=1234567890";
    for (auto _ : state) benchmark::DoNotOptimize(kelp::wildcard_match(pattern, path));
}
BENCHMARK(BM_PathPrefix);

// A long URL path against a pattern with many stars that never matches.
void BM_ManyStarsLongPath(benchmark::State& state) {
    std::string pattern;
    for (int i = 0; i < 20; ++i) pattern += "*a";
    pattern += "*x";
    const std::string path(static_cast<std::size_t>(state.range(0)), 'a');
    for (auto _ : state) benchmark::DoNotOptimize(kelp::wildcard_match(pattern, path));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ManyStarsLongPath)->RangeMultiplier(4)->Range(64, 16384)->Complexity(benchmark::oN);

}  // namespace
