#!/usr/bin/env bash
# The page-changing filters on one core (bench/html_filters_bench.cpp), printed with their
# ratios to the lexer alone, then the targets checked:
#   the page through the Script, Text and Comment Signature Filters (1,000 signatures) and a
#   Tag Filter (20 rules) that act on it: at least 100 MB/s;
#   a page that no rule touches: at most 30 % more time than the lexer alone.
#
#   bash bench/html_filters_bench.sh [BUILD_DIR]      (make bench builds it first)
#
# On a shared virtual machine one process may run the lexer a third slower than the next one,
# and the machine's speed changes within seconds; what it does beside a benchmark only ever adds
# time. So the program runs BENCH_PROCESSES (5) times; each run interleaves BENCH_REPETITIONS
# (20) short repetitions of every benchmark at random, and each benchmark counts by its fastest
# repetition (its median is printed beside it). The figures are the medians over the runs, their
# range in brackets. Where valgrind is installed, the instructions per page are counted too
# (callgrind: the same count on every run). Exit code 0 when every target is met, 2 when one
# is missed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$(dirname "$here")/build}"
program="$build/bench/html_filters_bench"
[ -x "$program" ] || { echo "html_filters_bench: no program at $program (needs Google Benchmark)"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kelp-html-filters-XXXXXX")"
trap 'rm -rf "$work"' EXIT
for run in $(seq 1 "${BENCH_PROCESSES:-5}"); do
  "$program" --benchmark_filter='^BM_' --benchmark_repetitions="${BENCH_REPETITIONS:-20}" \
    --benchmark_min_time=0.05 --benchmark_enable_random_interleaving=true \
    --benchmark_out="$work/run$run.json" \
    --benchmark_out_format=json >/dev/null 2>&1 || { echo "html_filters_bench failed"; exit 1; }
done

# Instructions of 5 pages less those of 1 page, over 4: one page's, the setup left out.
if command -v valgrind >/dev/null; then
  for kind in lexer untouched acting; do
    for pages in 1 5; do
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" \
        --benchmark_filter="^count/$kind/iterations:$pages\$" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p' >"$work/count-$kind-$pages"
    done
  done
fi

python3 - "$work" <<'REPORT'
import glob, json, os, statistics, sys
work = sys.argv[1]
runs = []
for path in sorted(glob.glob(os.path.join(work, "run*.json"))):
    times = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") == "iteration":
            times.setdefault(b["run_name"], []).append(b["real_time"])
            size = b["bytes_per_second"] * b["real_time"] / 1e9  # the page; times are in ns
    runs.append({name: (min(values), statistics.median(values)) for name, values in times.items()})
lexer = "BM_LexerAlone"
def mbs(run, name, which=0): return size / run[name][which] * 1e9 / 1e6
def ratio(run, name, which=0): return 100 * run[name][which] / run[lexer][which]
def spread(values): return statistics.median(values), min(values), max(values)
rows = [("lexer alone", lexer), ("four stages passing every token", "BM_FourPassingStages"),
        ("filters acting on the page", "BM_FiltersActing"), ("filters, page no rule touches", "BM_FiltersUntouchedPage")]
print("1 MiB real page, one core: fastest repetitions, medians of %d runs [range]; median repetitions" % len(runs))
print("%-34s %17s %24s %8s %10s" % ("", "MB/s", "time against the lexer", "MB/s", "time"))
figures = {}
for label, name in rows:
    speed = spread([mbs(run, name) for run in runs])
    share = spread([ratio(run, name) for run in runs])
    typical = (statistics.median([mbs(run, name, 1) for run in runs]),
               statistics.median([ratio(run, name, 1) for run in runs]))
    figures[name] = (speed[0], share[0])
    print("%-34s %5.0f [%3.0f-%3.0f] %9.0f %% [%3.0f-%3.0f %%] %8.0f %8.0f %%" % ((label,) + speed + share + typical))

def count(kind):
    try:
        one, five = (int(open(os.path.join(work, "count-%s-%d" % (kind, n))).read()) for n in (1, 5))
    except (OSError, ValueError):
        return None
    return (five - one) / 4
counts = {kind: count(kind) for kind in ("lexer", "untouched", "acting")}
if counts["lexer"]:
    print()
    print("instructions per page (callgrind): lexer %.1f M, page no rule touches %.1f M (%.0f %%), "
          "filters acting %.1f M (%.0f %%)" % (counts["lexer"] / 1e6, counts["untouched"] / 1e6,
          100 * counts["untouched"] / counts["lexer"], counts["acting"] / 1e6, 100 * counts["acting"] / counts["lexer"]))

missed = False
def check(text, ok):
    global missed
    print(("met:    " if ok else "MISSED: ") + text)
    missed = missed or not ok
print()
check("filters acting on the page >= 100 MB/s", figures["BM_FiltersActing"][0] >= 100)
check("page no rule touches <= 130 % of the lexer's time", figures["BM_FiltersUntouchedPage"][1] <= 130)
sys.exit(2 if missed else 0)
REPORT
