"""Evaluates the track analyser against material with known answers.

usage: analyser_eval.py KELVO_ANALYSE MAKE_DEMO_TRACKS SEED_FEATURES_JSON [VARIANT]

Builds the corpus of analyser_corpus.py and the seed's demonstration tracks
in a temporary folder, analyses every file with kelvo_analyse and prints a
report: tempo accuracy, beat-grid error, key score, mix-point sanity, and the
speed and peak memory of analysing a five-minute track on one core, as a
44.1 kHz WAV and MP3, a 22.05 kHz MP3 and a 48 kHz WAV. The goals
are printed beside the figures; nothing here fails on them. VARIANT (default
0, the corpus the analyser was tuned on) builds the corpus with other tempos,
keys, instruments and seeds.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import analyser_corpus as corpus

GOALS = {
    "tempo": 0.95,  # share of steady tracks within 4 %
    "grid_p95_ms": 10.0,
    "key": 0.8,  # mean weighted key score
    "speed": 50.0,  # times real time on one core, five-minute track
    "other_rate": 0.2,  # extra CPU time for a file at another rate than the engine's
}
SPEED_RUNS = 3


def analyse(tool, paths):
    run = subprocess.run([tool] + paths, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if run.returncode not in (0, 1):
        sys.exit("kelvo_analyse failed: " + run.stderr)
    return {r["path"]: r for r in json.loads(run.stdout)}


def demo_truths(make_demo_tracks, seed_path, folder):
    subprocess.run([make_demo_tracks, folder, seed_path], check=True, stdout=subprocess.DEVNULL)
    truths = []
    with open(seed_path) as f:
        for r in json.load(f):
            period = 60.0 / r["bpm"]
            beats = []
            t = r["first_beat_s"]
            while t < r["duration_s"]:
                beats.append(t)
                t += period
            truth = corpus.Truth(r["filename"], os.path.join(folder, r["filename"]), r["bpm"], beats, None, False,
                                 r["first_beat_s"])
            truth.camelot = r["camelot"]
            truth.key = "seed " + r["camelot"]
            truths.append(truth)
    return truths


def tempo_within(measured, truth, factors):
    return any(abs(measured - truth * f) <= 0.04 * truth * f for f in factors)


def grid_errors_ms(record, truth):
    """Distance from every true beat inside the audio to the nearest grid beat."""
    period = 60.0 / record["bpm"]
    first = record["first_beat_s"]
    errors = []
    for t in truth.beats:
        if t > record["duration_s"]:
            break
        k = round((t - first) / period)
        errors.append(abs(first + k * period - t) * 1000.0)
    return errors


def key_score(measured, true):
    """1 exact, 0.5 a fifth away, 0.3 the relative key, 0.2 the parallel key."""
    if not measured:
        return 0.0
    if measured == true:
        return 1.0
    mn, ml = int(measured[:-1]), measured[-1]
    tn, tl = int(true[:-1]), true[-1]
    if ml == tl and (mn - tn) % 12 in (1, 11):
        return 0.5
    if mn == tn:
        return 0.3
    # C major (8B) and C minor (5A): the minor's number is three lower.
    if (tl == "B" and ml == "A" and (tn - mn) % 12 == 3) or (tl == "A" and ml == "B" and (mn - tn) % 12 == 3):
        return 0.2
    return 0.0


def mix_points_sane(record, truth):
    """Inside the audio, in order, and on a phrase (8 beats) of the true bars."""
    period = 60.0 / record["bpm"]
    true_period = 60.0 / truth.bpm
    times = [record["first_beat_s"] + b * period for b in (record["mix_in_beat"], record["mix_out_beat"])]
    inside = all(0.0 <= t <= record["duration_s"] for t in times)
    ordered = record["mix_in_beat"] < record["mix_out_beat"]
    on_phrase = all(round((t - truth.music_start_s) / true_period) % 8 == 0 for t in times)
    return inside, ordered, on_phrase


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def long_track_files(folder):
    """The five-minute track as rendered (44.1 kHz WAV) and encoded as a library
    holds music: at the engine's rate, decoding alone; at 22.05 and 48 kHz,
    decoding includes the conversion to the engine's rate. Each as (label, path,
    label of the file at the engine's rate it compares with)."""
    truth = corpus.long_track(folder)
    files = [("44.1 kHz WAV", truth.path, None)]
    encodings = [("44.1 kHz MP3", "long.mp3", ["-c:a", "libmp3lame", "-b:a", "192k"], None),
                 ("22.05 kHz MP3", "long_22k.mp3", ["-ar", "22050", "-c:a", "libmp3lame", "-b:a", "128k"],
                  "44.1 kHz MP3"),
                 ("48 kHz WAV", "long_48k.wav", ["-ar", "48000", "-c:a", "pcm_s16le"], "44.1 kHz WAV")]
    for label, name, codec, compare in encodings:
        path = os.path.join(folder, name)
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", truth.path] + codec + [path], check=True)
        files.append((label, path, compare))
    with open(truth.path, "rb") as f:
        f.seek(40)
        duration = int.from_bytes(f.read(4), "little") / 4 / corpus.RATE
    return duration, files


def speed_and_memory(tool, path, folder):
    """Median CPU seconds of SPEED_RUNS analyses on one core, and their peak memory in MB: one run on a
    shared machine can be off by more than the differences between the files."""
    timing = os.path.join(folder, "timing.txt")
    cpus, peaks = [], []
    for _ in range(SPEED_RUNS):
        subprocess.run(["taskset", "-c", "0", "/usr/bin/time", "-o", timing, "-f", "%U %S %M", tool, path],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        user, system, rss_kb = open(timing).read().split()[-3:]
        cpus.append(float(user) + float(system))
        peaks.append(int(rss_kb) / 1024.0)
    return statistics.median(cpus), max(peaks)


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    tool, make_demo_tracks, seed_path = sys.argv[1:4]
    variant = int(sys.argv[4]) if len(sys.argv) == 5 else 0
    started = time.time()
    with tempfile.TemporaryDirectory(prefix="analyser_eval_") as folder:
        truths = corpus.build(folder, variant) + demo_truths(make_demo_tracks, seed_path, folder)
        built = time.time()
        records = analyse(tool, [t.path for t in truths])
        analysed = time.time()

        print("| track | true bpm | bpm | grid p95 ms | key | measured key | score | mix in/out |")
        print("|---|---|---|---|---|---|---|---|")
        steady = [t for t in truths if t.steady]
        tempo_ok = tempo_octave_ok = 0
        all_errors = []
        track_p95 = []
        key_scores = []
        sane = {"inside": 0, "ordered": 0, "on_phrase": 0}
        for t in truths:
            r = records.get(t.path)
            if r is None:
                print("| %s | analysis failed |" % t.name)
                continue
            if not t.steady:
                continue
            bpm = r["bpm"] if r["has_bpm"] else 0.0
            ok = r["has_bpm"] and tempo_within(bpm, t.bpm, [1.0])
            tempo_ok += ok
            tempo_octave_ok += r["has_bpm"] and tempo_within(bpm, t.bpm, [1.0, 2.0, 0.5, 3.0, 1.0 / 3.0])
            p95 = float("nan")
            if ok:
                errors = grid_errors_ms(r, t)
                all_errors += errors
                p95 = percentile(errors, 95)
                track_p95.append(p95)
            score = key_score(r["camelot"], t.camelot)
            key_scores.append(score)
            mix = "-"
            if r["has_bpm"]:
                inside, ordered, on_phrase = mix_points_sane(r, t)
                sane["inside"] += inside
                sane["ordered"] += ordered
                sane["on_phrase"] += on_phrase
                mix = "%d/%d%s" % (r["mix_in_beat"], r["mix_out_beat"],
                                   "" if inside and ordered and on_phrase else " (!)")
            print("| %s | %.1f | %.2f | %.1f | %s %s | %s | %.1f | %s |" %
                  (t.name, t.bpm, bpm, p95, t.key, t.camelot, r["camelot"], score, mix))
        unsteady = [t for t in truths if not t.steady]
        left_unmeasured = sum(1 for t in unsteady if t.path in records and not records[t.path]["has_bpm"])

        duration, files = long_track_files(folder)
        speeds = [(label, compare) + speed_and_memory(tool, path, folder) for label, path, compare in files]

    n = len(steady)
    measured = sum(1 for t in steady if records.get(t.path, {}).get("has_bpm"))
    print()
    print("| measure | result | goal |")
    print("|---|---|---|")
    print("| tempo within 4 %% | %d/%d = %.0f %% | >= %.0f %% |" % (tempo_ok, n, 100.0 * tempo_ok / n,
                                                              100 * GOALS["tempo"]))
    print("| tempo within 4 %% allowing x2, x1/2, x3, x1/3 | %d/%d = %.0f %% | |" %
          (tempo_octave_ok, n, 100.0 * tempo_octave_ok / n))
    print("| beat grid error, median / 95th percentile (%d beats of %d tracks) | %.1f ms / %.1f ms | p95 <= %.0f ms |"
          % (len(all_errors), len(track_p95), statistics.median(all_errors) if all_errors else float("nan"),
             percentile(all_errors, 95), GOALS["grid_p95_ms"]))
    print("| tracks whose own grid p95 is within 10 ms | %d/%d | |" %
          (sum(1 for p in track_p95 if p <= 10.0), len(track_p95)))
    print("| key, weighted score (1 exact, 0.5 fifth, 0.3 relative, 0.2 parallel) | %.2f (%d/%d exact) | >= %.1f |" %
          (statistics.mean(key_scores), sum(1 for s in key_scores if s == 1.0), len(key_scores), GOALS["key"]))
    print("| mix points inside the audio / mix-in before mix-out / on a phrase | %d / %d / %d of %d measured | |" %
          (sane["inside"], sane["ordered"], sane["on_phrase"], measured))
    print("| material without a steady beat left unmeasured | %d/%d | |" % (left_unmeasured, len(unsteady)))
    cpu_of = {label: cpu for label, _, cpu, _ in speeds}
    for label, compare, cpu, rss_mb in speeds:
        if compare is None:
            goal = ">= %.0fx" % GOALS["speed"]
            against = ""
        else:
            goal = "within +%.0f %% of the %s" % (100 * GOALS["other_rate"], compare)
            against = ", %+.0f %% against the %s" % (100.0 * (cpu / cpu_of[compare] - 1.0), compare)
        print("| speed, %.0f s track as %s on one core (decoding included), median of %d | %.2f s CPU = %.0fx real time%s, "
              "peak memory %.0f MB | %s |" % (duration, label, SPEED_RUNS, cpu, duration / cpu, against, rss_mb, goal))
    print()
    print("corpus built in %.0f s, %d files analysed in %.0f s" % (built - started, len(truths), analysed - built))


if __name__ == "__main__":
    main()
