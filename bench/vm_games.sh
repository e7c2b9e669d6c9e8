#!/bin/sh
# The programs of bench/vm as whole games: the real ravlin (start-up and
# shutdown included) beside lua5.4, and luajit -joff when it is installed,
# on the same algorithm. Wall times, medians of three runs; prints each
# program's ratio to Lua 5.4 and their geometric mean.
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
count=0
printf '%-14s %9s %9s %9s %7s\n' program ravlin lua5.4 luajit ratio
for game in "$dir"/*.txt; do
    name=$(basename "$game" .txt)
    "$build/build-game" "$game" "$dir/$name.win"
    r=$(median env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$dir/save" \
        "$build/ravlin" -headless -game "$dir/$name.win")
    l=$(median lua5.4 "$dir/$name.lua")
    j=-
    [ $have_luajit = 1 ] && j=$(median luajit -joff "$dir/$name.lua")
    ratio=$(echo "$r / $l" | bc -l)
    logsum=$(echo "$logsum + l($ratio)" | bc -l)
    count=$((count + 1))
    printf '%-14s %9.3f %9.3f %9s %7.2f\n' "$name" "$r" "$l" "$j" "$ratio"
done
printf 'geometric mean of %d ratios: %.2f\n' "$count" "$(echo "e($logsum / $count)" | bc -l)"
