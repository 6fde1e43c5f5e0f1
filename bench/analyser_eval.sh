#!/usr/bin/env bash
# Evaluates the track analyser on a corpus with known answers, built afresh in
# a temporary folder (MIDI songs rendered with fluidsynth, synthetic tracks,
# beatless material and the seed's demonstration tracks). Prints the report;
# takes a few minutes. Usage: bench/analyser_eval.sh [build-dir] [variant]
# (variant 0, the default, is the corpus the analyser was tuned on; 1, 2, ...
# move every tempo, key, instrument and seed).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" -j2 --target kelvo_analyse make_demo_tracks >/dev/null
python3 "$root/bench/analyser_eval.py" "$build/tools/kelvo_analyse" "$build/tools/make_demo_tracks" \
  "$root/resources/seed_features.json" "${2:-0}"
