#!/usr/bin/env bash
# How the application copes with a large track library: one run of
# `Quorvel --smoke-library` with auto-DJ on, over a library of <tracks>
# measured records that point at a few dozen real audio files, timed from the
# moment the program is started. Reports the time to the window and to the
# first audio at the device, the resident memory (at the end and its peak),
# the playback counters of the app's status lines, how long the app ran and
# how it ended.
#
# usage: bench/library_scale.sh <Quorvel binary> <make_demo_tracks binary> <tracks> [play_seconds]
#   play_seconds: how long the app plays once started (default 600).
#   MEM_CAP_MB: the app is killed when its resident memory passes this (default 8000).
#   TIME_CAP_S: the app is killed this long after launch (default play_seconds + 900),
#               so a run that never gets to play still ends.
#   SAMPLE_S:   seconds between memory samples (default 2).
#   KEEP_LOGS:  a folder to keep the app's output and the memory samples in.
#   QUEUE_TRACKS: a queue file beside the library holding its first this many
#               tracks, as the app keeps one; without it there is none and
#               the whole library is queued in its order, as on a first start.
# Prints one summary line, e.g.
#   tracks=100 queue=... window_ms=... first_audio_ms=... rss_mb_end=... hwm_mb=... played_s=...
#   underruns=... transitions=... maxPullMs=... missingAudio=... ran_s=... exit=... outcome=...
# A figure the run never reached reads "-". Needs: ffmpeg, jq, and what
# scripts/with-test-env needs (Xvfb, jackd).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seed_records=$root/resources/seed_features.json

# The copies made of each demo track: playback speeds (a resampled copy plays
# faster and higher, so its tempo and beat times scale while its beat
# numbers stay) and the formats the app decodes.
speeds=(1.00 0.97 1.03)
formats=(flac wav mp3 ogg)
artists=("Nira Valcourt" "Ostrel Vane" "Kessa Lumen" "Juniper Harrowgate" "Tamsin Okoro" "Lio Brandt"
         "Mireille Sato" "Dax Eriksen" "Ione Farrow" "Cobalt Choir" "Halden Rue" "Sefa Marrow")

usage() {
    sed -n '/^# usage:/,/^# A figure/p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

log() { echo "library_scale: $*" >&2; }

# Writes the demo tracks, then every speed and format of each, and lists the
# copies in $work/copies.tsv as "file<TAB>seed record index<TAB>speed".
make_audio_copies() {
    local demo=$work/demo copies=$work/audio
    mkdir -p "$demo" "$copies"
    "$make_demo_tracks" "$demo" "$seed_records" >/dev/null
    : >"$work/copies.tsv"
    local index=0 name source speed format copy
    while IFS= read -r name; do
        source=$demo/$name
        [[ -f $source ]] || { log "make_demo_tracks did not write $name"; exit 1; }
        for speed in "${speeds[@]}"; do
            for format in "${formats[@]}"; do
                copy=$copies/${name%.*}_x$speed.$format
                ffmpeg -nostdin -v error -y -i "$source" -af "asetrate=44100*$speed,aresample=44100" "$copy"
                printf '%s\t%d\t%s\n' "$copy" "$index" "$speed" >>"$work/copies.tsv"
            done
        done
        index=$((index + 1))
    done < <(jq -r '.[].filename' "$seed_records")
}

# Gives each of the library's tracks a path of its own, a link to one of the
# copies, and lists them in $work/tracks.tsv like the copies.
link_tracks() {
    local folder=$work/tracks
    mkdir -p "$folder"
    mapfile -t copies <"$work/copies.tsv"
    : >"$work/tracks.tsv"
    local i copy index speed link
    for ((i = 0; i < tracks; i++)); do
        IFS=$'\t' read -r copy index speed <<<"${copies[i % ${#copies[@]}]}"
        link=$(printf '%s/track_%04d.%s' "$folder" $((i + 1)) "${copy##*.}")
        ln -s "$copy" "$link"
        printf '%s\t%s\t%s\n' "$link" "$index" "$speed" >>"$work/tracks.tsv"
    done
}

# One measured record per track: the seed record of the demo track its audio
# came from, with tempo, first beat and length scaled by the copy's speed
# (mix points and sections are in beats and stay), and its own title,
# artist, key and energy so the auto-DJ has something to choose between.
write_library() {
    mkdir -p "$(dirname "$library")"
    jq -n --slurpfile seed "$seed_records" --rawfile tracks "$work/tracks.tsv" \
        --argjson artists "$(printf '%s\n' "${artists[@]}" | jq -R . | jq -s .)" '
        [$tracks | split("\n")[] | select(length > 0) | split("\t")] | to_entries | map(
            .key as $i | .value as [$path, $index, $speed]
            | ($speed | tonumber) as $speed
            | $seed[0][$index | tonumber] as $s
            | $s + {
                path: $path,
                title: "\($s.title) #\($i + 1)",
                artist: $artists[($i * 5) % ($artists | length)],
                duration_s: ($s.duration_s / $speed),
                bpm: ($s.bpm * $speed),
                first_beat_s: ($s.first_beat_s / $speed),
                camelot: "\(($i * 7) % 12 + 1)\(if ($i / 12 | floor) % 2 == 0 then "A" else "B" end)",
                energy: ((50 + ($i * 37) % 50) / 10),
                analyser_version: 2,
                has_bpm: true
              }
            | del(.filename, .seed))' >"$library"
}

# JUCE 7 keeps a PropertiesFile with a folder name in ~/<folder> on Linux,
# not in the application-data folder where the library lives.
write_settings() {
    mkdir -p "$HOME/Quorvel"
    cat >"$HOME/Quorvel/Quorvel.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="mix/autoDJ" val="1"/>
</PROPERTIES>
EOF
}

write_queue() {
    [[ -n ${QUEUE_TRACKS:-} ]] || return 0
    jq --argjson n "$QUEUE_TRACKS" '{heard: -1, tracks: [.[0:$n][] | {id: .path}]}' "$library" \
        >"$(dirname "$library")/queue.json"
}

# A /proc/<pid>/status figure in MB; nothing once the app has gone.
mb_field() { awk -v key="$1:" '$1 == key { print int($2 / 1024) }' "/proc/$pid/status" 2>/dev/null || true; }

# A key=value field of the app's status lines over the whole run, found by
# key so fields added later do not move it; "-" when no line has it. A
# line's last match is the counter, as titles come before it. The player
# built anew when auto-DJ requeues counts from 0 again, so a counter that
# drops has its count so far added in; with "max" the largest value is taken.
status_field() {
    awk -v key="$1=" -v how="${2:-counter}" '
        !/^\[smoke\] t=/ { next }
        {
            found = 0
            for (i = 1; i <= NF; i++)
                if (index($i, key) == 1) { value = substr($i, length(key) + 1) + 0; found = 1 }
        }
        !found { next }
        how == "max" { if (!seen || value > best) best = value }
        how != "max" { if (value < last) carried += last; last = value }
        { seen = 1 }
        END { print (!seen ? "-" : how == "max" ? best : carried + last) }' "$work/app.out"
}

# The epoch milliseconds of a "[smoke] <what> epochMs=" line, less the launch.
ms_since_launch() {
    local at
    at=$(grep -o "^\[smoke\] $1 epochMs=[0-9]*" "$work/app.out" | head -n 1 | cut -d= -f2 || true)
    if [[ -n $at ]]; then echo $((at - launch_ms)); else echo -; fi
}

# The launch time is taken by the shell that then becomes the app, after the
# display and the audio device are up, so neither counts.
# shellcheck disable=SC2016  # the inner shell expands its own arguments
start_app() {
    "$root/scripts/with-test-env" bash -c 'echo $$ >"$1"; date +%s%3N >"$2"; exec "$3" --smoke-library "$4"' \
        launcher "$work/pid" "$work/launch_ms" "$quorvel" "$play_seconds" >"$work/app.out" 2>"$work/app.err" &
    runner=$!
    while [[ ! -s $work/launch_ms ]]; do
        kill -0 "$runner" 2>/dev/null || { log "the test environment ended before the app started"; exit 1; }
        sleep 0.1
    done
    pid=$(cat "$work/pid")
    launch_ms=$(cat "$work/launch_ms")
}

stop_app() {
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
}

# Samples the app's memory until it ends or passes a cap. The cap is on the
# resident memory, not the address space (prlimit --as): threads and malloc
# arenas reserve far more address space than they use.
watch_app() {
    local started=$SECONDS rss hwm
    outcome=completed
    : >"$work/memory.tsv"
    while kill -0 "$pid" 2>/dev/null; do
        rss=$(mb_field VmRSS)
        hwm=$(mb_field VmHWM)
        if [[ -n $rss && -n $hwm ]]; then
            rss_mb_end=$rss hwm_mb=$hwm
            printf '%d\t%d\t%d\n' $((SECONDS - started)) "$rss" "$hwm" >>"$work/memory.tsv"
        fi
        if [[ -n $rss ]] && ((rss > mem_cap_mb)); then
            outcome="exceeded cap ${mem_cap_mb} MB"
            stop_app
            break
        fi
        if ((SECONDS - started >= time_cap_s)); then
            outcome="exceeded time cap ${time_cap_s} s"
            stop_app
            break
        fi
        sleep "$sample_s"
    done
    exit_status=0
    wait "$runner" || exit_status=$?
    ran_s=$((SECONDS - started))
    pid=
    if [[ $outcome == completed ]] && ! grep -q '^\[smoke\] done, quitting' "$work/app.out"; then
        outcome="ended early"
    fi
}

# The seconds of the app's last status line.
played_seconds() {
    local t
    t=$(grep -o '^\[smoke\] t=[0-9]*' "$work/app.out" | tail -n 1 | cut -d= -f2 || true)
    echo "${t:--}"
}

report() {
    echo "tracks=$tracks queue=${QUEUE_TRACKS:-none} window_ms=$(ms_since_launch 'window shown') first_audio_ms=$(ms_since_launch 'first audio')" \
        "rss_mb_end=${rss_mb_end:--} hwm_mb=${hwm_mb:--}" \
        "played_s=$(played_seconds)" \
        "underruns=$(status_field underruns) transitions=$(status_field transitions)" \
        "maxPullMs=$(status_field maxPullMs max) missingAudio=$(status_field missingAudio)" \
        "ran_s=$ran_s exit=$exit_status outcome=$outcome"
    grep '^\[smoke\] nothing to play' "$work/app.out" >&2 || true
}

# An interrupted run leaves no app playing.
cleanup() {
    [[ -z $pid ]] || stop_app
    rm -rf "$work"
}

keep_logs() {
    [[ -n ${KEEP_LOGS:-} ]] || return 0
    mkdir -p "$KEEP_LOGS"
    cp "$work/app.out" "$work/app.err" "$work/memory.tsv" "$KEEP_LOGS/"
}

(($# >= 3 && $# <= 4)) || usage
quorvel=$(realpath "$1")
make_demo_tracks=$(realpath "$2")
tracks=$3
play_seconds=${4:-600}
[[ $tracks =~ ^[1-9][0-9]*$ && $play_seconds =~ ^[1-9][0-9]*$ ]] || usage
[[ -z ${QUEUE_TRACKS:-} || $QUEUE_TRACKS =~ ^[1-9][0-9]*$ ]] || usage
mem_cap_mb=${MEM_CAP_MB:-8000}
time_cap_s=${TIME_CAP_S:-$((play_seconds + 900))}
sample_s=${SAMPLE_S:-2}

work=$(mktemp -d)
pid=
trap cleanup EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
library=$XDG_CONFIG_HOME/Quorvel/library.json

log "making audio copies"
make_audio_copies
log "writing a library of $tracks tracks"
link_tracks
write_library
write_queue
write_settings
log "playing for $play_seconds s (caps: $mem_cap_mb MB, $time_cap_s s)"
start_app
watch_app
keep_logs
report
