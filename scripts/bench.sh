#!/usr/bin/env bash
# Builds the release preset and runs every benchmark (the programs that bench/CMakeLists.txt
# declares), then prints one line per measurement: its time, its rate, its counters and, where
# it has a raw baseline, its time as a multiple of the baseline's.
#
#   scripts/bench.sh [BENCHMARK-OPTION...]    e.g. --benchmark_filter=Attach
#
# On a busy machine, repeated runs give steadier figures: with --benchmark_repetitions=5
# --benchmark_report_aggregates_only=true each line shows the median of the five.
#
# The options go to every benchmark program. ZIVODIZU_BENCH_BUILD_DIR names the build folder
# (default build/release). Each program's full output and its CSV figures land in
# <build folder>/bench-results. The script exits non-zero when a build, a program or a measurement
# fails.
#
# A new benchmark needs only its zv_benchmark line in bench/CMakeLists.txt, and a line below when
# it has a raw baseline to be set against.
set -euo pipefail
cd "$(dirname "$0")/.."

# Measurements set against a raw baseline: "MEASURED BASELINE" compares MEASURED/ARGS with
# BASELINE/ARGS for every ARGS that both ran with.
baselines=(
    "BM_MailslotRoundTrip BM_SocketRoundTrip"
    "BM_MailslotBulk BM_SocketBulk"
    "BM_FirstLaunchAndAttach BM_RawProcessStart"
    "BM_AttachToRunningServer BM_RawSocketAttach"
    "BM_LocalRoundTrip BM_UnixRoundTrip"
    "BM_NetworkRoundTrip BM_TcpRoundTrip"
    "BM_LocalDownload BM_UnixDownload"
    "BM_NetworkDownload BM_TcpDownload"
    "BM_LocalUpload BM_UnixUpload"
    "BM_NetworkUpload BM_TcpUpload"
    "BM_LocalUploadDiscard BM_UnixUpload"
    "BM_NetworkUploadDiscard BM_TcpUpload"
    "BM_LocalWhole BM_UnixWhole"
    "BM_NetworkWhole BM_TcpWhole"
    "BM_LocalSessions BM_UnixSessions"
    "BM_NetworkSessions BM_TcpSessions"
    "BM_LocalSweep BM_UnixSweep"
    "BM_NetworkSweep BM_TcpSweep"
    "BM_LocalEvents BM_UnixEvents"
    "BM_NetworkEvents BM_TcpEvents"
    "BM_PythonGet BM_VxcamGet"
    "BM_PythonDownloadPath BM_VxcamGet"
    "BM_PythonDownloadFile BM_VxcamGet"
    "BM_PythonDownloadBuffer BM_VxcamGet"
)

build=${ZIVODIZU_BENCH_BUILD_DIR:-build/release}
results=$build/bench-results
scripts/setup.sh
echo "== build ($build)" >&2
mkdir -p "$build"
if ! { cmake --preset release -B "$build" && cmake --build "$build" --target benchmarks -j "$(nproc)"; } \
    >"$build/bench-build.log" 2>&1; then
    tail -n 40 "$build/bench-build.log" >&2
    echo "the build failed; its whole output: $build/bench-build.log" >&2
    exit 1
fi
rm -rf "$results"
mkdir -p "$results"

failed=0
names=()
while read -r program; do
    [ -n "$program" ] || continue
    name=$(basename "$program")
    names+=("$name")
    echo "== $name" >&2
    if ! "$program" --benchmark_out="$results/$name.csv" --benchmark_out_format=csv "$@" \
        </dev/null >"$results/$name.log" 2>&1; then
        echo "$name failed; its output:" >&2
        cat "$results/$name.log" >&2
        failed=1
    fi
done <"$build/benchmarks.txt"

# The summary. Run names lose the suffixes that only say how they were run (iterations:N,
# real_time, manual_time, ..., the _median of repeated runs), so that a measurement and its
# baseline meet on their arguments.
for name in "${names[@]}"; do
    [ -s "$results/$name.csv" ] || continue
    echo "# $name"
    cat "$results/$name.csv"
done | awk -v pairs="$(printf '%s\n' "${baselines[@]}")" '
function split_csv(line, fields,    n, i, c, quoted, field) {
    n = 0; field = ""; quoted = 0
    for (i = 1; i <= length(line); i++) {
        c = substr(line, i, 1)
        if (quoted) {
            if (c == "\"" && substr(line, i + 1, 1) == "\"") { field = field c; i++ }
            else if (c == "\"") quoted = 0
            else field = field c
        } else if (c == "\"") quoted = 1
        else if (c == ",") { fields[++n] = field; field = "" }
        else field = field c
    }
    fields[++n] = field
    return n
}
function short_name(name,    parts, n, i, kept, part) {
    n = split(name, parts, "/")
    kept = ""
    for (i = 1; i <= n; i++) {
        part = parts[i]
        # Of the aggregates of repeated runs only the median is shown, under the plain name.
        if (i == n && part ~ /_(mean|stddev|cv)$/) return ""
        if (i == n) sub(/_median$/, "", part)
        if (i == 1) kept = part
        else if (part !~ /^(iterations|repeats|min_time|threads):/ &&
                 part !~ /^(real_time|manual_time|process_time)$/) kept = kept "/" part
    }
    return kept
}
function ns(value, unit) {
    return value * (unit == "s" ? 1e9 : unit == "ms" ? 1e6 : unit == "us" ? 1e3 : 1)
}
function shown_time(t) {
    if (t >= 1e9) return sprintf("%.4g s", t / 1e9)
    if (t >= 1e6) return sprintf("%.4g ms", t / 1e6)
    if (t >= 1e3) return sprintf("%.4g us", t / 1e3)
    return sprintf("%.4g ns", t)
}
function shown_rate(r) {
    r += 0
    if (r >= 2^30) return sprintf("%.4g GiB/s", r / 2^30)
    if (r >= 2^20) return sprintf("%.4g MiB/s", r / 2^20)
    return sprintf("%.4g KiB/s", r / 2^10)
}
BEGIN {
    n = split(pairs, lines, "\n")
    for (i = 1; i <= n; i++) if (split(lines[i], pair, " ") == 2) baseline[pair[1]] = pair[2]
}
/^# / { program = substr($0, 3); inside = 0; next }
/^name,/ { columns = split_csv($0, names); inside = 1; next }
inside {
    split_csv($0, f)
    for (i = 1; i <= columns; i++) row[names[i]] = f[i]
    key = short_name(row["name"])
    if (key == "") next
    rows[++count] = key
    from[key] = program
    if (row["error_occurred"] == "true") {
        error[key] = row["error_message"]
    } else {
        time[key] = ns(row["real_time"], row["time_unit"])
        extra = ""
        if (row["bytes_per_second"] != "") extra = extra "  " shown_rate(row["bytes_per_second"])
        if (row["items_per_second"] != "") extra = extra sprintf("  %.4g items/s", row["items_per_second"])
        if (row["label"] != "") extra = extra "  " row["label"]
        for (i = 11; i <= columns; i++) {
            if (row[names[i]] != "") extra = extra sprintf("  %s=%.4g", names[i], row[names[i]])
        }
        details[key] = extra
    }
}
END {
    for (r = 1; r <= count; r++) {
        key = rows[r]
        if (from[key] != last) { printf "%s\n", from[key]; last = from[key] }
        if (key in error) {
            printf "  %-40s ERROR: %s\n", key, error[key]
            errors++
        } else {
            versus = ""
            slash = index(key, "/")
            base = slash ? substr(key, 1, slash - 1) : key
            against = (base in baseline) ? baseline[base] (slash ? substr(key, slash) : "") : ""
            if (against != "" && (against in time) && time[against] > 0)
                versus = sprintf("  %.2fx %s", time[key] / time[against], against)
            printf "  %-40s %10s%s%s\n", key, shown_time(time[key]), details[key], versus
        }
    }
    exit (errors > 0 ? 1 : 0)
}'
exit "$failed"
