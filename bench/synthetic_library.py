#!/usr/bin/env python3
"""Writes a library of synthesised tracks for the application's benches.

    synthetic_library.py <make_demo_tracks> <folder> <count> [--seconds MIN MAX] [--seed N]

Varied records (tempo 116-134 bpm, every Camelot key, energy 1-9, forty
artists) are synthesised into FLAC files in <folder>/audio by the demo
track tool, and <folder>/library.json lists them with their records as
measured, the way the application keeps its library, so nothing needs
analysing. The same seed gives the same library.
"""
import argparse
import json
import os
import random
import subprocess
import sys


def record(i, rng, seconds_range):
    bpm = round(rng.uniform(116.0, 134.0), 2)
    beats = int(rng.uniform(*seconds_range) * bpm / 60.0) // 8 * 8
    intro, outro = 16, 16
    energy = round(rng.uniform(1.0, 9.0), 1)
    body_end = beats - outro
    chorus = (beats // 2) // 8 * 8
    name = f"synth_{i:04d}.flac"
    return {
        "filename": name,
        "path": name,
        "title": f"Synth {i:04d} {rng.choice(['Drive', 'Glow', 'Pulse', 'Tide', 'Ember', 'Orbit', 'Haze'])}",
        "artist": f"Artist {rng.randrange(40):02d}",
        "duration_s": round(beats * 60.0 / bpm + 0.5, 3),
        "has_bpm": True,
        "bpm": bpm,
        "bpm_confidence": 1.0,
        "first_beat_s": 0.25,
        "camelot": f"{rng.randint(1, 12)}{rng.choice('AB')}",
        "key_confidence": 1.0,
        "energy": energy,
        "loudness_db": round(rng.uniform(-12.0, -8.0), 1),
        "segments": [
            {"kind": "intro", "start_beat": 0, "end_beat": intro, "energy": round(energy * 0.4, 1)},
            {"kind": "verse", "start_beat": intro, "end_beat": chorus, "energy": energy},
            {"kind": "chorus", "start_beat": chorus, "end_beat": body_end, "energy": min(10.0, energy + 1.0)},
            {"kind": "outro", "start_beat": body_end, "end_beat": beats, "energy": 0.0},
        ],
        "mix_in_beat": intro,
        "mix_out_beat": body_end,
        "low_in": 0.02,
        "low_out": 0.0,
        "analyser_version": 2,
        "source": "local",
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("make_demo_tracks")
    parser.add_argument("folder")
    parser.add_argument("count", type=int)
    parser.add_argument("--seconds", nargs=2, type=float, default=(90.0, 150.0))
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    audio = os.path.join(os.path.abspath(args.folder), "audio")
    os.makedirs(audio, exist_ok=True)
    records = [record(i, rng, args.seconds) for i in range(args.count)]
    seed_file = os.path.join(args.folder, "seed.json")
    with open(seed_file, "w") as f:
        json.dump(records, f)
    missing = [r for r in records if not os.path.exists(os.path.join(audio, r["filename"]))]
    if missing:
        # The tool writes every record of the file it is given.
        subset = os.path.join(args.folder, "seed-missing.json")
        with open(subset, "w") as f:
            json.dump(missing, f)
        subprocess.run([args.make_demo_tracks, audio, subset], check=True, stdout=subprocess.DEVNULL)
    library = []
    for r in records:
        entry = dict(r)
        del entry["filename"]
        entry["path"] = os.path.join(audio, r["filename"])
        library.append(entry)
    with open(os.path.join(args.folder, "library.json"), "w") as f:
        json.dump(library, f, ensure_ascii=False)
    print(f"{len(records)} tracks in {audio} ({len(missing)} synthesised now)", file=sys.stderr)


if __name__ == "__main__":
    main()
