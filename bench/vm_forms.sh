#!/bin/sh
# The instruction-form variants of the six programs of bench/vm (see
# bench/vm_forms.h) as whole games: the real ravlin beside lua5.4 (and
# luajit -joff when installed) on the same algorithm. Each variant runs
# once, each Lua peer three times (median); prints every variant's ratio,
# each algorithm's worst and the worst of all.
# Usage: bench/vm_forms.sh [BUILD_DIR] [VARIANTS]   (defaults: build, 24)
set -e
build=${1:-build}
variants=${2:-24}
dir=$(mktemp -d /tmp/ravlin-vm-forms-XXXXXX)
trap 'rm -rf "$dir"' EXIT
"$build/bench/bench_vm" --write-forms="$dir" "$variants"

seconds() {
    start=$(date +%s.%N)
    "$@" > "$dir/out.txt" 2>&1 || { echo "failed: $*" >&2; cat "$dir/out.txt" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
median() { for k in 1 2 3; do seconds "$@"; done | sort -n | sed -n 2p; }

have_luajit=0
command -v luajit > /dev/null 2>&1 && have_luajit=1
worst=0
worst_name=-
printf '%-48s %8s %8s %7s %9s\n' variant ravlin lua5.4 ratio ratio-jit
for lua in "$dir"/*.lua; do
    algo=$(basename "$lua" .lua)
    l=$(median lua5.4 "$lua")
    j=0
    [ $have_luajit = 1 ] && j=$(median luajit -joff "$lua")
    algo_worst=0
    for game in "$dir/$algo"-*.txt; do
        name=$(basename "$game" .txt)
        "$build/build-game" "$game" "$dir/$name.win"
        r=$(seconds env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$dir/save" \
            "$build/ravlin" -headless -game "$dir/$name.win")
        grep -q '###game_end' "$dir/out.txt" || { echo "no end in $name:" >&2; tail "$dir/out.txt" >&2; exit 1; }
        ratio=$(echo "$r / $l" | bc -l)
        ratio_jit=-
        [ $have_luajit = 1 ] && ratio_jit=$(printf '%.2f' "$(echo "$r / $j" | bc -l)")
        printf '%-48s %8.3f %8.3f %7.2f %9s\n' "$name" "$r" "$l" "$ratio" "$ratio_jit"
        [ "$(echo "$ratio > $algo_worst" | bc -l)" = 1 ] && algo_worst=$ratio && algo_worst_name=$name
        [ "$(echo "$ratio > $worst" | bc -l)" = 1 ] && worst=$ratio && worst_name=$name
    done
    printf 'worst of %s: %.2f (%s)\n' "$algo" "$algo_worst" "$algo_worst_name"
done
printf 'worst variant: %.2f (%s)\n' "$worst" "$worst_name"
