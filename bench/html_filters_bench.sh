#!/usr/bin/env bash
# The page-changing filters on one core (bench/html_filters_bench.cpp), printed with their
# ratios to the lexer alone, then the targets checked:
#   the page through the Script, Text and Comment Signature Filters (1,000 signatures) and a
#   Tag Filter (20 rules) that act on it: at least 100 MB/s;
#   a page that no rule touches: at most 30 % more time than the lexer alone.
#
#   bash bench/html_filters_bench.sh [BUILD_DIR]      (make bench builds it first)
#
# Each benchmark runs BENCH_REPETITIONS (5) times, interleaved; the medians count. Exit code 0 when every
# target is met, 2 when one is missed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$(dirname "$here")/build}"
program="$build/bench/html_filters_bench"
[ -x "$program" ] || { echo "html_filters_bench: no program at $program (needs Google Benchmark)"; exit 1; }

json="$(mktemp "${TMPDIR:-/tmp}/kelp-html-filters-XXXXXX.json")"
trap 'rm -f "$json"' EXIT
# Repetitions interleaved at random, so that a change of the machine's load spreads over all.
"$program" --benchmark_repetitions="${BENCH_REPETITIONS:-5}" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_out="$json" --benchmark_out_format=json >/dev/null 2>&1 ||
  { echo "html_filters_bench failed"; exit 1; }

python3 - "$json" <<'REPORT'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        runs[b["run_name"]] = b
def mbs(name): return runs[name]["bytes_per_second"] / 1e6
def time(name): return runs[name]["real_time"]
lexer = "BM_LexerAlone"
rows = [("lexer alone", lexer), ("four stages passing every token", "BM_FourPassingStages"),
        ("filters acting on the page", "BM_FiltersActing"), ("filters, page no rule touches", "BM_FiltersUntouchedPage")]
print("%-34s %10s %12s" % ("1 MiB real page, one core", "MB/s", "time/lexer"))
for label, name in rows:
    print("%-34s %10.0f %11.0f %%" % (label, mbs(name), 100 * time(name) / time(lexer)))
missed = False
def check(text, ok):
    global missed
    print(("met:    " if ok else "MISSED: ") + text)
    missed = missed or not ok
print()
check("filters acting on the page >= 100 MB/s", mbs("BM_FiltersActing") >= 100)
check("page no rule touches <= 130 % of the lexer's time",
      time("BM_FiltersUntouchedPage") <= 1.3 * time(lexer))
sys.exit(2 if missed else 0)
REPORT
