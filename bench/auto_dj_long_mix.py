#!/usr/bin/python3
"""Measures a run of bench/auto_dj_long_mix and prints its summary as JSON.

    auto_dj_long_mix.py --run <run folder> --library <library.json> --duration <s>

From the recording (heard.wav, what the device received): every stretch of
near-silence (below -50 dBFS RMS over 20 ms windows) after the first sound,
those over 0.5 s being gaps; every return from silence, and those that reach
the mix's level within a few milliseconds are restarts (the player starting
again with its short fade-in, not the music coming in); runs of digital
zeros. From the queue file as polled (queue.jsonl, queue.end.json): the
tracks heard in order, repeats, whether the history ever changed, and for
consecutive tracks their keys' harmony score (the engine's, see
engine/src/library/camelot.cpp) and tempo difference, next to the same
figures for random orders of the same library; the energy of the picks per
ten minutes. Exits 1 when a gap, a restart or a repeat was found.
"""
import argparse
import json
import os
import random
import re
import statistics
import struct
import sys

import numpy as np

SILENCE_DB = -50.0
WINDOW_S = 0.020
GAP_S = 0.5
# A return from silence that gets within this much of the level that follows
# within RESTART_RISE_S is the player starting again, not music fading in.
RESTART_RISE_S = 0.015
RESTART_NEAR_DB = 10.0
ZERO_RUN_FRAMES = 256
RANDOM_ORDERS = 200


# ---------------------------------------------------------------- keys, as the engine judges them

def parse_camelot(s):
    """(number, minor) of "1A".."12B", or None."""
    m = re.fullmatch(r"([0-9]+)([AB])", s or "")
    if not m or len(s) > 3:
        return None
    n = int(m.group(1))
    if n < 1 or n > 12:
        return None
    return n, m.group(2) == "A"


def harmony_score(a, b):
    """40 same key, 30 relative major/minor, 20 wheel neighbours, else 0."""
    pa, pb = parse_camelot(a), parse_camelot(b)
    if pa is None or pb is None:
        return 0
    (na, ma), (nb, mb) = pa, pb
    if na == nb:
        return 40 if ma == mb else 30
    diff = abs(na - nb)
    if diff in (1, 11) and ma == mb:
        return 20
    return 0


def tempo_diff_pct(a, b):
    return abs(b / a - 1.0) * 100.0


def pair_figures(records):
    """Harmony and tempo of each consecutive pair of `records`."""
    pairs = list(zip(records, records[1:]))
    harmony = [harmony_score(a["camelot"], b["camelot"]) for a, b in pairs]
    tempo = [tempo_diff_pct(a["bpm"], b["bpm"]) for a, b in pairs]
    return harmony, tempo


def describe_pairs(harmony, tempo):
    n = len(harmony)
    if n == 0:
        return {"pairs": 0}
    return {
        "pairs": n,
        "harmony_mean": round(statistics.fmean(harmony), 2),
        "harmony_share": {str(s): round(harmony.count(s) / n, 3) for s in (40, 30, 20, 0)},
        "compatible_share": round(sum(1 for h in harmony if h > 0) / n, 3),
        "tempo_diff_pct_mean": round(statistics.fmean(tempo), 2),
        "tempo_diff_pct_max": round(max(tempo), 2),
        "tempo_within_4pct_share": round(sum(1 for t in tempo if t <= 4.0) / n, 3),
    }


def random_orders(library, length, orders, seed=1):
    """The pair figures of `orders` random orders of `length` library tracks, averaged."""
    rng = random.Random(seed)
    figures = []
    for _ in range(orders):
        h, t = pair_figures(rng.sample(library, min(length, len(library))))
        figures.append(describe_pairs(h, t))
    mean = lambda key: round(statistics.fmean(f[key] for f in figures), 3)
    return {
        "orders": orders,
        "tracks_each": min(length, len(library)),
        "harmony_mean": mean("harmony_mean"),
        "compatible_share": mean("compatible_share"),
        "tempo_diff_pct_mean": mean("tempo_diff_pct_mean"),
        "tempo_within_4pct_share": mean("tempo_within_4pct_share"),
        "harmony_mean_p5_p95": [round(np.percentile([f["harmony_mean"] for f in figures], p), 2) for p in (5, 95)],
        "tempo_diff_pct_mean_p5_p95": [round(np.percentile([f["tempo_diff_pct_mean"] for f in figures], p), 2)
                                       for p in (5, 95)],
    }


# ---------------------------------------------------------------- the recording

def read_wav(path):
    """(frames as an int16 memmap of shape (n, channels), rate). Reads the
    chunks itself: a recorder stopped early leaves sizes a parser trusts."""
    with open(path, "rb") as f:
        head = f.read(12)
        if head[:4] != b"RIFF" or head[8:12] != b"WAVE":
            raise ValueError(f"{path} is not a WAV file")
        fmt = None
        while True:
            chunk = f.read(8)
            if len(chunk) < 8:
                raise ValueError(f"{path} has no data chunk")
            cid, size = chunk[:4], struct.unpack("<I", chunk[4:])[0]
            if cid == b"fmt ":
                body = f.read(size)
                tag, channels, rate = struct.unpack("<HHI", body[:8])
                bits = struct.unpack("<H", body[14:16])[0]
                fmt = (tag, channels, rate, bits)
            elif cid == b"data":
                offset = f.tell()
                break
            else:
                f.seek(size + (size & 1), os.SEEK_CUR)
    tag, channels, rate, bits = fmt
    if bits != 16 or tag not in (1, 0xFFFE):
        raise ValueError(f"{path}: only 16-bit PCM is read here, not tag {tag} with {bits} bits")
    frames = (os.path.getsize(path) - offset) // (2 * channels)
    return np.memmap(path, dtype="<i2", mode="r", offset=offset, shape=(frames, channels)), rate


def block_power(frames, block, chunk_blocks=20000):
    """Mean square (full scale 1) of each whole block of `block` frames, over all channels."""
    n = frames.shape[0] // block
    out = np.empty(n)
    for start in range(0, n, chunk_blocks):
        stop = min(n, start + chunk_blocks)
        x = frames[start * block:stop * block].astype(np.float64) / 32768.0
        out[start:stop] = (x * x).reshape(stop - start, block * frames.shape[1]).mean(axis=1)
    return out


def db(power):
    return 10.0 * np.log10(np.maximum(power, 1e-20))


def runs(mask):
    """(start, stop) of each run of True in `mask`."""
    padded = np.concatenate(([False], mask, [False])).astype(np.int8)
    edges = np.flatnonzero(np.diff(padded))
    return list(zip(edges[0::2], edges[1::2]))


def measure_recording(path):
    frames, rate = read_wav(path)
    window = int(round(WINDOW_S * rate))
    level = db(block_power(frames, window))
    silent = level < SILENCE_DB
    sounding = np.flatnonzero(~silent)
    result = {"rate": rate, "recorded_s": round(frames.shape[0] / rate, 2)}
    if sounding.size == 0:
        result["first_sound_s"] = None
        return result, [], []
    first = int(sounding[0])
    result["first_sound_s"] = round(first * WINDOW_S, 3)
    result["level_db_median"] = round(float(np.median(level[first:][~silent[first:]])), 1)
    # How near the mix came to the silence threshold, the player's first
    # window with sound aside.
    if first + 1 < len(level):
        quietest = first + 1 + int(np.argmin(level[first + 1:]))
        result["quietest_window"] = {"at_s": round(quietest * WINDOW_S, 2), "db": round(float(level[quietest]), 1)}

    silences = []
    for start, stop in runs(silent[first:]):
        silences.append({"at_s": round((first + start) * WINDOW_S, 2), "s": round((stop - start) * WINDOW_S, 3),
                         "to_end": bool(first + stop == len(level))})

    # Returns from silence on a 1 ms scale: silent for at least a window,
    # then how long until the level is near what the next second holds.
    ms = int(round(rate / 1000))
    fine = db(block_power(frames, ms))
    first_ms = first * window // ms
    returns = []
    for start, stop in runs(fine[first_ms:] < SILENCE_DB):
        start, stop = start + first_ms, stop + first_ms
        if stop - start < WINDOW_S * 1000 or stop >= len(fine):
            continue
        after = level[stop * ms // window: stop * ms // window + int(1 / WINDOW_S)]
        after = after[after >= SILENCE_DB]
        if after.size == 0:
            continue
        target = float(np.median(after)) - RESTART_NEAR_DB
        reached = np.flatnonzero(fine[stop:stop + 2000] >= target)
        rise_s = float(reached[0]) / 1000.0 if reached.size else None
        returns.append({"at_s": round(stop / 1000.0, 3), "silent_before_s": round((stop - start) / 1000.0, 3),
                        "rise_ms": None if rise_s is None else round(rise_s * 1000, 1),
                        "restart": bool(rise_s is not None and rise_s <= RESTART_RISE_S)})

    # Digital silence: what an underrun or a stopped player hands the device.
    zero_runs = []
    chunk = rate * 60
    carry_start = None
    # From the end of the first window with sound: the player's start is not a dropout.
    for base in range((first + 1) * window, frames.shape[0], chunk):
        z = np.all(frames[base:base + chunk] == 0, axis=1)
        for start, stop in runs(z):
            s, e = base + start, base + stop
            if carry_start is not None and start == 0:
                s = carry_start
            carry_start = None
            if stop == len(z) and base + chunk < frames.shape[0]:
                carry_start = s
                continue
            if e - s >= ZERO_RUN_FRAMES:
                zero_runs.append({"at_s": round(s / rate, 3), "ms": round((e - s) * 1000.0 / rate, 1)})
    result["zero_runs"] = {"count": len(zero_runs), "total_ms": round(sum(z["ms"] for z in zero_runs), 1),
                           "first": zero_runs[:10]}
    return result, silences, returns


# ---------------------------------------------------------------- the queue

def load_snapshots(run):
    snapshots = []
    path = os.path.join(run, "queue.jsonl")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                if line.strip():
                    snapshots.append(json.loads(line))
    return snapshots


def heard_of(queue):
    return [dict(t) for t in queue["tracks"][:queue["heard"] + 1]]


def measure_queue(run, duration_s, by_path):
    snapshots = load_snapshots(run)
    end = None
    end_file = os.path.join(run, "queue.end.json")
    if os.path.exists(end_file):
        with open(end_file) as f:
            end = json.load(f)
    elif snapshots:
        end = snapshots[-1]["queue"]
    if end is None:
        return None
    heard = heard_of(end)

    # When each was first heard, and whether the history ever changed under
    # the listener (a track heard that the file later says was not).
    started_ms = {}
    rewrites = []
    previous = []
    for s in snapshots:
        now = heard_of(s["queue"])
        common = min(len(now), len(previous))
        if [t["id"] for t in now[:common]] != [t["id"] for t in previous[:common]] or len(now) < len(previous):
            rewrites.append({"t_s": round(s["t_ms"] / 1000.0, 1), "heard_before": len(previous),
                             "heard_now": len(now)})
        for k in range(len(now)):
            started_ms.setdefault(k, s["t_ms"])
        previous = now

    ids = [t["id"] for t in heard]
    repeats = []
    seen = {}
    for k, i in enumerate(ids):
        if i in seen:
            repeats.append({"track": i, "positions": [seen[i], k]})
        seen.setdefault(i, k)
    unknown = [i for i in ids if i not in by_path]
    records = [by_path[i] for i in ids if i in by_path]
    picks = [k for k, t in enumerate(heard) if t.get("auto_dj")]

    rows = []
    for k, t in enumerate(heard):
        r = by_path.get(t["id"], {})
        rows.append({"pos": k, "t_s": round(started_ms.get(k, 0) / 1000.0, 1), "auto_dj": bool(t.get("auto_dj")),
                     "title": r.get("title"), "artist": r.get("artist"), "camelot": r.get("camelot"),
                     "bpm": r.get("bpm"), "energy": r.get("energy")})

    harmony, tempo = pair_figures(records)
    pick_pairs = [k - 1 for k in picks if k >= 1 and k - 1 < len(harmony)]
    same_artist_in_a_row = sum(1 for k in picks if k >= 1 and rows[k]["artist"] == rows[k - 1]["artist"])

    energy = {}
    for k in picks:
        bucket = int(started_ms.get(k, 0) // 600000)
        energy.setdefault(bucket, []).append(rows[k]["energy"])
    energy_per_10min = {f"{b * 10}-{b * 10 + 10} min": {"picks": len(v), "mean": round(statistics.fmean(v), 2)}
                        for b, v in sorted(energy.items())}
    return {
        "tracks_heard": len(ids),
        "picks_heard": len(picks),
        "transitions_heard": max(0, len(ids) - 1),
        "repeats": repeats,
        "unknown_tracks": unknown,
        "history_rewrites": rewrites,
        "same_artist_in_a_row_at_picks": same_artist_in_a_row,
        "coming_at_end": len(end["tracks"]) - len(heard),
        "all_pairs": describe_pairs(harmony, tempo),
        "pairs_into_picks": describe_pairs([harmony[i] for i in pick_pairs], [tempo[i] for i in pick_pairs]),
        "energy_per_10min": energy_per_10min,
        "heard": rows,
    }


def measure_status(run):
    """The most transitions the status line counted, and the kind it named as
    each was counted."""
    path = os.path.join(run, "status.tsv")
    most, underruns, kinds = 0, 0, {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = re.search(r"underrun：(\d+)", line)
                if m:
                    underruns = max(underruns, int(m.group(1)))
                m = re.search(r"过渡：(\d+)", line)
                if not m or int(m.group(1)) <= most:
                    continue
                most = int(m.group(1))
                k = re.search(r"（上个：([^）]*)）", line)
                kind = k.group(1) if k else "?"
                kinds[kind] = kinds.get(kind, 0) + 1
    return {"transitions_rendered": most, "underruns": underruns, "transition_kinds": kinds}


def read_text(run, name):
    path = os.path.join(run, name)
    return open(path, errors="replace").read() if os.path.exists(path) else ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--duration", type=float, required=True)
    args = parser.parse_args()

    with open(args.library) as f:
        library = json.load(f)
    by_path = {r["path"]: r for r in library}

    recording, silences, returns = measure_recording(os.path.join(args.run, "heard.wav"))
    queue = measure_queue(args.run, args.duration, by_path)
    gaps = [s for s in silences if s["s"] > GAP_S]
    restarts = [r for r in returns if r["restart"]]
    summary = {
        "duration_s": args.duration,
        "recording": recording,
        "gaps_over_0_5s": gaps,
        "silences_any": {"count": len(silences), "longest_s": max((s["s"] for s in silences), default=0.0),
                         "first": silences[:10]},
        "restarts_after_first_start": restarts,
        "returns_from_silence": returns[:20],
        "status": measure_status(args.run),
        "recorder_lost_audio": "overrun" in read_text(args.run, "jack_rec.txt"),
        "server_left_out_a_client": read_text(args.run, "jackd.txt").count("JackEngine::XRun"),
        "app_exit": read_text(args.run, "app.status").strip(),
    }
    if queue is not None:
        summary["queue"] = queue
        if queue["tracks_heard"] >= 2:
            summary["random_orders"] = random_orders(library, queue["tracks_heard"], RANDOM_ORDERS)
    failures = []
    if recording.get("first_sound_s") is None:
        failures.append("nothing was heard")
    if gaps:
        failures.append(f"{len(gaps)} gaps over {GAP_S} s")
    if restarts:
        failures.append(f"{len(restarts)} restarts after the first start")
    if queue is None:
        failures.append("no queue file")
    else:
        if queue["repeats"]:
            failures.append(f"{len(queue['repeats'])} tracks heard twice")
        if queue["history_rewrites"]:
            failures.append(f"the history changed {len(queue['history_rewrites'])} times")
    summary["failures"] = failures
    json.dump(summary, sys.stdout, indent=1, ensure_ascii=False)
    print()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
