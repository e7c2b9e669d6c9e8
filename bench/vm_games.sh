#!/bin/sh
# The programs of bench/vm as whole games: the real ravlin (start-up and
# shutdown included) beside lua5.4, and LuaJIT's interpreter (luajit -joff)
# when it is installed, on the same algorithm. Wall times, medians of three
# runs; prints each program's ratio to each peer and their geometric means.
# Usage: bench/vm_games.sh [BUILD_DIR]   (default: build)
set -e
build=${1:-build}
dir=$(mktemp -d /tmp/ravlin-vm-games-XXXXXX)
trap 'rm -rf "$dir"' EXIT
"$build/bench/bench_vm" --write-games="$dir"

# Median wall seconds of three runs of the command.
median() {
    for k in 1 2 3; do
        start=$(date +%s.%N)
        "$@" > "$dir/out.txt" 2>&1 || { echo "failed: $*" >&2; cat "$dir/out.txt" >&2; exit 1; }
        end=$(date +%s.%N)
        echo "$end - $start" | bc -l
    done | sort -n | sed -n 2p
}

have_luajit=0
command -v luajit > /dev/null 2>&1 && have_luajit=1
logsum=0
logsum_jit=0
count=0
printf '%-14s %9s %9s %9s %7s %7s\n' program ravlin lua5.4 luajit ratio ratio-jit
for game in "$dir"/*.txt; do
    name=$(basename "$game" .txt)
    "$build/build-game" "$game" "$dir/$name.win"
    r=$(median env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$dir/save" \
        "$build/ravlin" -headless -game "$dir/$name.win")
    l=$(median lua5.4 "$dir/$name.lua")
    ratio=$(echo "$r / $l" | bc -l)
    logsum=$(echo "$logsum + l($ratio)" | bc -l)
    count=$((count + 1))
    j=-
    ratio_jit=-
    if [ $have_luajit = 1 ]; then
        # The interpreter alone: the peer a bytecode interpreter is measured against.
        j=$(printf '%.3f' "$(median luajit -joff "$dir/$name.lua")")
        ratio_jit=$(printf '%.2f' "$(echo "$r / $j" | bc -l)")
        logsum_jit=$(echo "$logsum_jit + l($r / $j)" | bc -l)
    fi
    printf '%-14s %9.3f %9.3f %9s %7.2f %7s\n' "$name" "$r" "$l" "$j" "$ratio" "$ratio_jit"
done
printf 'geometric mean of %d ratios to lua5.4: %.2f\n' "$count" "$(echo "e($logsum / $count)" | bc -l)"
[ $have_luajit = 1 ] &&
    printf 'geometric mean of %d ratios to luajit -joff: %.2f\n' "$count" "$(echo "e($logsum_jit / $count)" | bc -l)"
exit 0
