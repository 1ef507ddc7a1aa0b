#!/usr/bin/env bash
# Fuzzes the workbook reader with libFuzzer (clang, AddressSanitizer and UBSan) and prints the figures:
# executions, time, coverage before and after, crashes. Not part of CI: a run takes tens of minutes.
#   tools/fuzz-reader.sh [EXECUTIONS] [WORKERS]     defaults: 10000000 executions over 4 workers
# Needs Debian's clang-14 and libclang-rt-14-dev. Work goes to build/fuzz: the grown corpus in
# build/fuzz/corpus, its minimised form in build/fuzz/minimised, crashes in build/fuzz/crashes, the
# workers' logs in build/fuzz/logs. Pick small minimised inputs that add coverage into tests/fuzz/seeds
# (as grown_N.xml), so that CTest replays them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
executions=${1:-10000000}
workers=${2:-4}
out=$here/build/fuzz
max_len=8192

CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUENLO_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build "$out" --target fuzz_reader -j 6 >/dev/null
fuzzer=$out/tests/fuzz/fuzz_reader

# The seeds, and the reader's small fixture workbooks, start the corpus.
rm -rf "$out/logs" "$out/minimised"
mkdir -p "$out/corpus" "$out/crashes" "$out/logs" "$out/minimised"
cp "$here"/tests/fuzz/seeds/* "$out/corpus/"
find "$here/tests/data/reader" -name '*.xlsx' -size -64k -exec cp {} "$out/corpus/" \;

# Coverage of the starting corpus alone; the same replay at the end checks the grown corpus for leaks.
"$fuzzer" -runs=0 -max_len=$max_len "$out/corpus" 2>"$out/logs/start.log" || true
start_cov=$(grep -o 'INITED cov: [0-9]* ft: [0-9]*' "$out/logs/start.log" | tail -1)

per_worker=$(((executions + workers - 1) / workers))
started=$(date +%s)
# Leak checks are left to the replay at the end: run after every input whose allocations do not balance
# (the reader's helper threads make that common), they cut the rate five-fold.
(cd "$out/logs" && "$fuzzer" -jobs="$workers" -workers="$workers" -runs="$per_worker" -max_len=$max_len \
    -detect_leaks=0 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/crashes/" \
    "$out/corpus" >/dev/null 2>&1) || true
seconds=$(($(date +%s) - started))

done_runs=0
for log in "$out"/logs/fuzz-*.log; do
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    done_runs=$((done_runs + ${runs:-0}))
done

"$fuzzer" -merge=1 -max_len=$max_len "$out/minimised" "$here/tests/fuzz/seeds" "$out/corpus" \
    2>"$out/logs/merge.log" || true
"$fuzzer" -runs=0 -max_len=$max_len "$out/corpus" 2>"$out/logs/end.log" || true
end_cov=$(grep -o 'INITED cov: [0-9]* ft: [0-9]*' "$out/logs/end.log" | tail -1)

echo "executions: $done_runs in $seconds s over $workers workers"
echo "coverage: start ($start_cov), end ($end_cov)"
echo "corpus: $(find "$out/corpus" -type f | wc -l) inputs, minimised $(find "$out/minimised" -type f | wc -l)"
echo "crashes: $(find "$out/crashes" -type f | wc -l) in $out/crashes"
