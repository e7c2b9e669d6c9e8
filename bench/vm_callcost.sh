#!/bin/sh
# Instructions per script call or loop iteration, ours against lua5.4's on
# the same algorithm: callgrind counts each form variant of the programs
# (bench/vm_forms.h) at two sizes, through the real ravlin; the difference
# over the difference in calls or iterations cancels start-up and shutdown.
# fib(n) makes 2*F(n+1)-1 calls; the calls program one per iteration (its
# loop's own work included, as in Lua's); loop and fields count their
# iterations, array its elements.
# Lua runs each program twice: with `while` loops (the count's operations
# written out, as in our programs) and as a Lua programmer writes it, with
# numeric `for` loops (the count one instruction an iteration); each has its
# column and ratio, and the last line gives the geometric means of the ratios.
# Usage: bench/vm_callcost.sh [BUILD_DIR] [VARIANTS...]   (defaults: build, 0 7 13 22)
# PROGRAMS="fib calls loop array fields" in the environment picks the
# programs (default: fib calls).
set -e
build=${1:-build}
[ $# -gt 0 ] && shift
variants=${*:-0 7 13 22}
dir=$(mktemp -d /tmp/ravlin-vm-callcost-XXXXXX)
trap 'rm -rf "$dir"' EXIT
"$build/bench/bench_vm" --write-forms="$dir" 24

fib_small=15
fib_large=20
calls_small=2000
calls_large=22000
# fib(n)'s calls: 2*F(n+1)-1.
fibcalls() { echo "$1" | awk '{a=1; b=1; for (k = 2; k <= $1; k++) { t = a + b; a = b; b = t } print 2 * b - 1}'; }

# Instructions of a command's main thread under callgrind (the mixer and
# worker threads do work by the wall clock, which would make counts vary).
instructions() {
    rm -f "$dir"/cg.out*
    valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$dir/cg.out" "$@" > "$dir/out.txt" 2>&1 ||
        { echo "failed: $*" >&2; tail "$dir/out.txt" >&2; exit 1; }
    callgrind_annotate "$dir/cg.out-01" 2> /dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }'
}

ravlin_count() {
    "$build/build-game" "$1" "$dir/g.win" > /dev/null
    SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$dir/save" \
        instructions "$build/ravlin" -headless -game "$dir/g.win"
}

# A counting loop's bound is SIZE, or SIZE1 in the variants that exit on <=.
# per_call lua|game FILE SMALL LARGE CALLS_SMALL CALLS_LARGE SED (SIZE in SED is the size, SIZE1 one less)
per_call() {
    kind=$1 file=$2 edit=$7
    for size in "$3" "$4"; do
        ext=${file##*.}
        sed "$(echo "$edit" | sed "s/SIZE1/$((size - 1))/g; s/SIZE/$size/g")" "$file" > "$dir/sized-$size.$ext"
        if [ "$kind" = lua ]; then
            instructions lua5.4 "$dir/sized-$size.$ext"
        else
            ravlin_count "$dir/sized-$size.$ext"
        fi
    done | { read small; read large; echo "($large - $small) / ($6 - $5)" | bc -l; }
}

printf '%-56s %9s %10s %10s %7s %7s\n' variant ours lua-while lua-for ratio-w ratio-f
logsum_while=0
logsum_for=0
rows=0
for algo in ${PROGRAMS:-fib calls}; do
    case $algo in
    fib)
        s=$fib_small l=$fib_large cs=$(fibcalls $fib_small) cl=$(fibcalls $fib_large)
        game_edit='s/ 27$/ SIZE/' lua_edit='s/fib(27)/fib(SIZE)/' ;;
    calls | fields)
        s=$calls_small l=$calls_large cs=$calls_small cl=$calls_large
        game_edit='s/ 10000000$/ SIZE/; s/ 9999999$/ SIZE1/' lua_edit='s/ 10000000 / SIZE /' ;;
    loop)
        s=$calls_small l=$calls_large cs=$calls_small cl=$calls_large
        game_edit='s/ 20000000$/ SIZE/; s/ 19999999$/ SIZE1/' lua_edit='s/ 20000000 / SIZE /' ;;
    array)
        # SIZE elements, filled and summed in each of the five rounds
        s=20000 l=60000 cs=20000 cl=60000
        game_edit='s/ 999999$/ SIZE1/; s/ 1000000$/ SIZE/' lua_edit='s/999999/SIZE1/; s/1000000/SIZE/' ;;
    *)
        echo "unknown program $algo" >&2
        exit 1 ;;
    esac
    lua=$(per_call lua "$dir/$algo.lua" "$s" "$l" "$cs" "$cl" "$lua_edit")
    lua_for=$(per_call lua "$dir/for/$algo.lua" "$s" "$l" "$cs" "$cl" "$lua_edit")
    for k in $variants; do
        game=$(ls "$dir/$algo-$(printf %02d "$k")"-*.txt)
        ours=$(per_call game "$game" "$s" "$l" "$cs" "$cl" "$game_edit")
        ratio=$(echo "$ours / $lua" | bc -l)
        ratio_for=$(echo "$ours / $lua_for" | bc -l)
        logsum_while=$(echo "$logsum_while + l($ratio)" | bc -l)
        logsum_for=$(echo "$logsum_for + l($ratio_for)" | bc -l)
        rows=$((rows + 1))
        printf '%-56s %9.1f %10.1f %10.1f %7.2f %7.2f\n' "$(basename "$game" .txt)" "$ours" "$lua" "$lua_for" "$ratio" "$ratio_for"
    done
done
printf 'geometric mean of %d rows: %.2f against while, %.2f against for\n' "$rows" \
    "$(echo "e($logsum_while / $rows)" | bc -l)" "$(echo "e($logsum_for / $rows)" | bc -l)"
