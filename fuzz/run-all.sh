#!/bin/sh
# run-all.sh MINUTES [BUILD_DIR] [TARGET...]: runs every fuzz target (or the
# ones named, without the fuzz_ prefix) for MINUTES each, one after another,
# starting from its seed corpus (fuzz/corpus/NAME, copied: the seeds stay as
# they are). Crashes go to BUILD_DIR/fuzz-findings/NAME/; the summary names
# each target with its outcome. BUILD_DIR defaults to build-fuzz.
set -u
minutes=${1:?minutes per target}
build=${2:-build-fuzz}
[ $# -ge 2 ] && shift 2 || shift $#
# Absolute: some targets change the working folder, and the fuzzer then
# reads and writes its corpus through these paths.
build=$(cd "$build" && pwd) || exit 2
here=$(cd "$(dirname "$0")" && pwd)
# The targets are built in the build folder's fuzz/ folder.
bin="$build/fuzz"
[ -d "$bin" ] || bin="$build"
if [ $# -gt 0 ]; then targets="$*"; else
    targets=$(ls "$bin"/fuzz_* 2>/dev/null | sed 's|.*/fuzz_||')
fi
[ -n "$targets" ] || { echo "no fuzz targets in $build (configure with -DRAVLIN_FUZZ=ON)"; exit 2; }
failed=0
summary=""
for name in $targets; do
    if [ ! -x "$bin/fuzz_$name" ]; then
        summary="${summary}$name: NOT BUILT
"
        failed=1
        continue
    fi
    work="$build/fuzz-work/$name"; findings="$build/fuzz-findings/$name"
    rm -rf "$work"; mkdir -p "$work" "$findings"
    [ -d "$here/corpus/$name" ] && cp -r "$here/corpus/$name/." "$work/"
    "$bin/fuzz_$name" "$work" -max_total_time=$((minutes * 60)) -timeout=20 -rss_limit_mb=2560 \
        -artifact_prefix="$findings/" -print_final_stats=1 >"$findings/log.txt" 2>&1
    status=$?
    if [ $status -eq 0 ]; then outcome="clean"; else outcome="FOUND (exit $status, see $findings)"; failed=1; fi
    summary="$summary$name: $outcome, $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$findings/log.txt" | grep -o '[0-9]*$') runs
"
    printf '%s' "$summary" | tail -1
done
printf '\n%s' "$summary"
exit $failed
