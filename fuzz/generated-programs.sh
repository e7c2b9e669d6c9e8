#!/bin/sh
# generated-programs.sh MINUTES [BUILD_DIR] [SEED]: runs the VM target's
# differential run (fuzz/vm.cpp: each program in both interpreter loops) on
# random generated programs for MINUTES, in batches, through the target's
# corpus runner of an ordinary build (default build-asan, the sanitizer
# build). Inputs are 1,500 random bytes behind a first byte of 0xE0 to 0xEF
# (the target's generated-program mode). A batch that fails keeps its inputs
# in BUILD_DIR/generated-programs/failed-N/ with the runner's output; the
# last input the runner named is the one that failed. Exit status 1 when a
# batch failed.
set -u
minutes=${1:?minutes}
build=${2:-build-asan}
seed=${3:-$$}
runner="$build/fuzz/replay/corpus_vm"
[ -x "$runner" ] || { echo "no $runner (build the tests first)"; exit 2; }
work="$build/generated-programs"
rm -rf "$work"
mkdir -p "$work"
batch=200
start=$(date +%s)
end=$((start + minutes * 60))
n=0
failed=0
programs=0
while [ "$(date +%s)" -lt "$end" ]; do
    n=$((n + 1))
    dir="$work/batch"
    rm -rf "$dir"
    mkdir -p "$dir"
    python3 - "$dir" "$batch" "$seed" "$n" <<'EOF'
import os, random, sys
folder, count, seed, batch = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(seed * 1000003 + batch)
for i in range(count):
    with open(os.path.join(folder, "p%05d" % i), "wb") as f:
        f.write(bytes([0xE0 + rng.randrange(16)]) + rng.randbytes(1500))
EOF
    if ! "$runner" "$dir" >"$work/log.txt" 2>&1; then
        failed=$((failed + 1))
        mv "$dir" "$work/failed-$n"
        mv "$work/log.txt" "$work/failed-$n/log.txt"
        echo "batch $n failed after $(($(date +%s) - start)) s and $programs programs: $work/failed-$n" \
            "(last input: $(grep '^p[0-9]' "$work/failed-$n/log.txt" | tail -1))"
    fi
    programs=$((programs + batch))
done
echo "$programs programs in $n batches (seed $seed), $failed failed batches"
[ $failed -eq 0 ]
