#!/usr/bin/env python3
"""Helpers of bench/real_music_mix: the license a Debian package gives one of
its files, the cue sheet of a mix, and the report of how the mix treats each
track. Needs numpy (python3-numpy) and ffmpeg (its ebur128 filter measures
loudness and true peak).

  real_music_mix.py license EXTRACTED_ROOT PACKAGE PATH_IN_PACKAGE
  real_music_mix.py cue LOG.json FLAC_NAME > mix.cue
  real_music_mix.py report --manifest M.json --records R.json [--target LUFS] \
      --mix pv LOG.json MIX.wav UNLIMITED.wav [--mix rb ...] --out REPORT.json

UNLIMITED.wav is the same mix rendered with the player's limiter off: where
it differs from MIX.wav, the limiter was at work.

The report checks, per mix, what a listener should get: the first track's
residual against its source times one gain at least 40 dB under the signal;
every track's middle within 2 LU of the others' and their mean within 2 LU
of the loudness target; the mix's sample peak at -0.5 dBFS or under.
"""
import argparse
import fnmatch
import json
import re
import subprocess
import sys

RATE = 44100
CLIP = 0.99            # a sample this close to full scale counts as clipped
TARGET_LUFS = -14.0    # the player's default loudness target
MIN_RESIDUAL_DB = 40.0
MAX_SPREAD_LU = 2.0
MAX_SAMPLE_PEAK_DB = -0.5
RESIDUAL_SECONDS = 30  # of the first track's middle, for its residual
MAX_LAG_S = 0.5        # search for the first track's alignment within this


# ---- licenses ---------------------------------------------------------------

def license_of(root, package, path):
    """The License of the last machine-readable copyright stanza whose Files
    pattern matches `path` (Debian's own rule), or where to read it."""
    doc = f"{root}/usr/share/doc/{package}/copyright"
    try:
        text = open(doc, encoding="utf-8", errors="replace").read()
    except OSError:
        return "unknown (no copyright file)"
    found = None
    for stanza in re.split(r"\n\s*\n", text):
        m = re.search(r"^Files:(.*(?:\n[ \t]+.*)*)", stanza, re.M)
        lic = re.search(r"^License:\s*(.+)$", stanza, re.M)
        if not m or not lic:
            continue
        parts = path.strip("/").split("/")
        suffixes = ["/".join(parts[i:]) for i in range(len(parts))]
        for pattern in m.group(1).split():
            if pattern == "*" or any(fnmatch.fnmatchcase(s, pattern) for s in suffixes):
                found = lic.group(1).strip()
    return found or f"see /usr/share/doc/{package}/copyright"


# ---- audio ------------------------------------------------------------------

def read_wav(path):
    """The 32-bit float stereo WAV kelvo_stream_mix writes, as (frames, 2)."""
    import numpy as np
    with open(path, "rb") as f:
        head = f.read(12)
        if head[:4] != b"RIFF" or head[8:12] != b"WAVE":
            raise SystemExit(f"{path}: not a WAV file")
        offset = 12
        while True:
            chunk = f.read(8)
            if len(chunk) < 8:
                raise SystemExit(f"{path}: no data chunk")
            size = int.from_bytes(chunk[4:], "little")
            offset += 8
            if chunk[:4] == b"data":
                break
            f.seek(size + (size & 1), 1)
            offset += size + (size & 1)
    data = np.memmap(path, dtype="<f4", mode="r", offset=offset, shape=(size // 4,))
    return data.reshape(-1, 2)


def decode(path):
    """A file decoded by ffmpeg to float stereo at the engine's rate."""
    import numpy as np
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-ac", "2", "-ar", str(RATE), "-"],
                         check=True, stdout=subprocess.PIPE).stdout
    return np.frombuffer(raw, dtype="<f4").reshape(-1, 2)


def loudness(stereo):
    """Integrated loudness (LUFS) and true peak (dBTP) by ffmpeg's ebur128."""
    import numpy as np
    run = subprocess.run(["ffmpeg", "-nostats", "-hide_banner", "-f", "f32le", "-ar", str(RATE), "-ac", "2",
                          "-i", "-", "-af", "ebur128=peak=true", "-f", "null", "-"],
                         input=np.ascontiguousarray(stereo, dtype="<f4").tobytes(), stderr=subprocess.PIPE)
    summary = run.stderr.decode(errors="replace").split("Summary:")[-1]
    i = re.search(r"I:\s+(-?[\d.]+|-inf) LUFS", summary)
    tp = re.search(r"True peak:\s+Peak:\s+(-?[\d.]+|-inf) dBFS", summary)
    as_float = lambda m: float(m.group(1)) if m else float("nan")
    return as_float(i), as_float(tp)


def kick_onsets(stereo):
    """Onset times (s) of the low band (under 150 Hz), where kicks sound: the
    rise of its energy over 23 ms windows every 2.9 ms, peaks at least 100 ms
    apart and well over the passage's typical rise. The detector's own lag
    is the same in the mix and in the source, so comparing the two cancels it."""
    import numpy as np
    mono = stereo.astype(np.float64).mean(axis=1)
    win, hop = 1024, 128
    if len(mono) < win * 4:
        return np.zeros(0)
    frames = np.lib.stride_tricks.sliding_window_view(mono, win)[::hop] * np.hanning(win)
    spectrum = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    low = spectrum[:, 1: int(150 * win / RATE) + 1].sum(axis=1)
    rise = np.maximum(np.diff(np.log10(low + 1e-12)), 0.0)
    threshold = np.median(rise) + 3.0 * rise.std()
    gap = int(0.1 * RATE / hop)
    peaks = [i for i in range(1, len(rise) - 1)
             if rise[i] > threshold and rise[i] == rise[max(0, i - gap): i + gap + 1].max()]
    return (np.array(peaks, dtype=np.float64) + 1) * hop / RATE + win / 2 / RATE


def offsets_to_grid(onsets, first_beat_s, period_s):
    """Each onset's distance (s) to the beat nearest it, for onsets within a
    quarter beat of one: kicks on the beat, not the off-beats between."""
    import numpy as np
    beats = np.round((onsets - first_beat_s) / period_s)
    off = onsets - (first_beat_s + beats * period_s)
    return off[np.abs(off) < 0.25 * period_s]


def kick_alignment(heard, m0, log, seg, source_passage, s0, rec):
    """Where the track's kicks fall against the beats the mix placed them on,
    against where they fall on its own grid in the source: the median of
    each, and their difference in ms (what the mix moved them by). None when
    fewer than 16 kicks are found on beats, and for a leg whose tempo glides:
    the log dates a new tempo by the pull that met it, not by its beat, so
    the beats of a glide cannot be placed exactly from it."""
    import numpy as np
    leg = [s for s in log["segments"]
           if s["current"] == seg["current"] and s["leg_start_frame"] == seg["leg_start_frame"]]
    if len({s["master_bpm"] for s in leg}) > 1:
        return None
    fpb = 60.0 * RATE / seg["master_bpm"]
    # The mix frame of the leg's beat 0, relative to the passage heard.
    mix_beat0_s = (seg["leg_start_frame"] - seg["leg_start_beat"] * fpb - m0) / RATE
    mix = offsets_to_grid(kick_onsets(heard), mix_beat0_s, fpb / RATE)
    src = offsets_to_grid(kick_onsets(source_passage), rec["first_beat_s"] - s0 / RATE, 60.0 / rec["bpm"])
    if len(mix) < 16 or len(src) < 16:
        return None
    mix_ms, src_ms = 1000 * float(np.median(mix)), 1000 * float(np.median(src))
    spread = 1000 * float(np.percentile(mix, 75) - np.percentile(mix, 25))
    return {"kicks_on_beats": int(len(mix)), "kick_offset_mix_ms": mix_ms, "kick_offset_source_ms": src_ms,
            "kick_alignment_ms": mix_ms - src_ms, "kick_spread_mix_ms": spread}


def clipped_share(stereo):
    import numpy as np
    return float(np.count_nonzero(np.abs(stereo) >= CLIP)) / max(1, stereo.size)


def residual_db(heard, source, untouched):
    """How far below the heard signal the part not explained by the source is:
    the source slid to its best alignment (whole samples, within MAX_LAG_S)
    and scaled by its one best gain. `source` holds MAX_LAG_S more on either
    side than `heard`; `untouched` marks the frames the limiter left alone.
    Returns (dB, dB over those frames, lag in frames, the gain those frames
    had): the second apart from the first tells what the limiter costs."""
    import numpy as np
    h = heard.astype(np.float64)
    s = source.astype(np.float64)
    lag_max = (len(s) - len(h)) // 2
    hm, sm = h.mean(axis=1), s.mean(axis=1)
    n = 1 << int(np.ceil(np.log2(len(sm) + len(hm))))
    corr = np.fft.irfft(np.fft.rfft(sm, n) * np.conj(np.fft.rfft(hm, n)), n)[: 2 * lag_max + 1]
    best = int(np.argmax(corr))
    aligned = s[best: best + len(h)]
    gain = float(np.sum(h * aligned) / max(np.sum(aligned * aligned), 1e-30))
    db = lambda e, p: 10 * np.log10(max(float(e), 1e-30) / max(float(p), 1e-30))
    whole = db(((h - gain * aligned) ** 2).sum(), (h * h).sum())
    # The frames the limiter left alone, with their own best gain: the one
    # fitted over all frames is pulled down by the limited peaks.
    hc, sc = h[untouched], aligned[untouched]
    calm_gain = float(np.sum(hc * sc) / max(np.sum(sc * sc), 1e-30))
    return whole, db(((hc - calm_gain * sc) ** 2).sum(), (hc * hc).sum()), best - lag_max, calm_gain


# ---- the mix log --------------------------------------------------------------

def spans(log):
    """Per track of the mix, in order: the frames where it is heard alone
    (from the end of its incoming window to the start of the next window) and
    the segment (leg) that places its own beats in the mix there."""
    frames = int(log["frames"])
    transitions = log["transitions"]
    out = []
    for k, track in enumerate(log["tracks"]):
        segs = [s for s in log["segments"] if s["current"] == track["id"]]
        if not segs:
            out.append(None)
            continue
        start = int(segs[0]["frame"])
        end = int(transitions[k]["frame"]) if k < len(transitions) else frames
        out.append((start, end, segs[-1]))
    return out


def source_seconds(frame, seg, record):
    """Where in its own audio the track is at mix frame `frame`: its leg starts
    on beat leg_start_beat at leg_start_frame and goes on at the master tempo."""
    fpb = 60.0 * RATE / seg["master_bpm"]
    beats = seg["leg_start_beat"] + (frame - seg["leg_start_frame"]) / fpb
    return record["first_beat_s"] + beats * 60.0 / record["bpm"]


# ---- commands -----------------------------------------------------------------

def cmd_cue(args):
    log = json.load(open(args.log))
    print(f'TITLE "Quorvel real-music mix ({log["stretcher"]})"')
    print(f'FILE "{args.flac}" WAVE')
    starts = [0] + [int(t["frame"]) for t in log["transitions"]]
    for k, track in enumerate(log["tracks"]):
        at = starts[k] if k < len(starts) else starts[-1]
        cd = at * 75 // RATE
        kind = log["transitions"][k - 1]["kind"] if k > 0 else "start"
        print(f"  TRACK {k + 1:02d} AUDIO")
        print(f'    TITLE "{track["id"]} ({kind})"')
        print(f"    INDEX 01 {cd // 4500:02d}:{cd // 75 % 60:02d}:{cd % 75:02d}")


def limiter_figures(heard, unlimited):
    """What the limiter took from a passage: the share of frames it lowered,
    its deepest gain reduction (dB) and the loudness it cost (LU)."""
    import numpy as np
    h = heard.astype(np.float64)
    u = unlimited.astype(np.float64)
    lowered = np.any(h != u, axis=1)
    big = np.abs(u) > 1e-3
    ratio = np.where(big, np.abs(u) / np.maximum(np.abs(h), 1e-30), 1.0)
    deepest = float(20 * np.log10(ratio.max())) if lowered.any() else 0.0
    return {"limited_share": float(lowered.mean()), "limiter_deepest_db": deepest,
            "limiter_lu": loudness(u)[0] - loudness(h)[0]}


def sample_peak_db(stereo):
    import numpy as np
    return float(20 * np.log10(max(float(np.abs(stereo).max()), 1e-30)))


def measure_mix(name, log_path, wav_path, unlimited_path, manifest, records):
    import numpy as np
    log = json.load(open(log_path))
    mix = read_wav(wav_path)
    unlimited = read_wav(unlimited_path)
    if unlimited.shape != mix.shape:
        raise SystemExit(f"{unlimited_path}: not the same mix as {wav_path}")
    rows = []
    sources = {}
    for k, (track, span) in enumerate(zip(log["tracks"], spans(log))):
        rec = records[track["id"]]
        meta = manifest[track["id"]]
        if meta["path"] not in sources:
            sources[meta["path"]] = decode(meta["path"])
        src = sources[meta["path"]]
        row = {"track": track["id"], "package": meta["package"], "version": meta["version"],
               "license": meta["license"], "file_in_package": meta["file_in_package"], "bpm": rec["bpm"],
               "true_peak_record": rec.get("true_peak_db")}
        lufs_before, tp_before = loudness(src)
        row.update(lufs_file=lufs_before, true_peak_file=tp_before)
        if span is None:
            row["note"] = "never heard alone"
            rows.append(row)
            continue
        start, end, seg = span
        quarter = (end - start) // 4
        m0, m1 = start + quarter, end - quarter
        heard = mix[m0:m1]
        s0 = max(0, int(round(source_seconds(m0, seg, rec) * RATE)))
        s1 = min(len(src), int(round(source_seconds(m1, seg, rec) * RATE)))
        lufs_heard, tp_heard = loudness(heard)
        lufs_passage, tp_passage = loudness(src[s0:s1])
        row.update(heard_from_s=m0 / RATE, heard_to_s=m1 / RATE, source_from_s=s0 / RATE, source_to_s=s1 / RATE,
                   lufs_source_passage=lufs_passage, true_peak_source_passage=tp_passage,
                   lufs_heard=lufs_heard, true_peak_heard=tp_heard, gain_db=lufs_heard - lufs_passage,
                   master_bpm=seg["master_bpm"], tempo_change_pct=100.0 * (seg["master_bpm"] / rec["bpm"] - 1.0),
                   clipped_share_heard=clipped_share(heard), sample_peak_heard=sample_peak_db(heard),
                   **limiter_figures(heard, unlimited[m0:m1]))
        kicks = kick_alignment(heard, m0, log, seg, src[s0:s1], s0, rec)
        if kicks is not None:
            row.update(kicks)
        if k == 0 and abs(seg["master_bpm"] / rec["bpm"] - 1.0) < 1e-4:
            mid = (m0 + m1) // 2
            half = min(RESIDUAL_SECONDS * RATE // 2, (m1 - m0) // 2)
            lag = int(MAX_LAG_S * RATE)
            centre = int(round(source_seconds(mid, seg, rec) * RATE))
            if centre - half - lag >= 0 and centre + half + lag <= len(src):
                untouched = np.all(mix[mid - half: mid + half] == unlimited[mid - half: mid + half], axis=1)
                db, calm_db, off, gain = residual_db(mix[mid - half: mid + half],
                                                     src[centre - half - lag: centre + half + lag], untouched)
                row.update(residual_db=db, residual_db_untouched=calm_db, residual_lag_frames=off,
                           gain_applied_db=20 * np.log10(abs(gain)))
        rows.append(row)
    seconds = log["frames"] / RATE
    whole = {"stretcher": name, "mix_seconds": seconds, "render_cpu_seconds": log["render_cpu_seconds"],
             "render_wall_seconds": log["render_wall_seconds"],
             "realtime_factor_cpu": seconds / max(log["render_cpu_seconds"], 1e-9),
             "clipped_share_mix": clipped_share(mix), "sample_peak_mix": sample_peak_db(mix),
             "limited_share_mix": float(np.any(mix != unlimited, axis=1).mean()),
             "transitions": log["transitions"], "tracks": rows}
    lufs_mix, tp_mix = loudness(mix)
    whole.update(lufs_mix=lufs_mix, true_peak_mix=tp_mix)
    return whole


def checks(result, target):
    """The listening measures, each as (what, figure, passed)."""
    heard = [r["lufs_heard"] for r in result["tracks"] if "lufs_heard" in r]
    first = result["tracks"][0] if result["tracks"] else {}
    out = []
    if "residual_db" in first:
        out.append(("first track's residual under its signal (dB, >= %.0f)" % MIN_RESIDUAL_DB,
                    -first["residual_db"], -first["residual_db"] >= MIN_RESIDUAL_DB))
    if heard:
        spread = max(heard) - min(heard)
        mean = sum(heard) / len(heard)
        out.append(("spread of the tracks' middles (LU, <= %.0f)" % MAX_SPREAD_LU, spread, spread <= MAX_SPREAD_LU))
        out.append(("their mean against the target %.0f LUFS (LU, within %.0f)" % (target, MAX_SPREAD_LU),
                    mean - target, abs(mean - target) <= MAX_SPREAD_LU))
    out.append(("the mix's sample peak (dBFS, <= %.1f)" % MAX_SAMPLE_PEAK_DB, result["sample_peak_mix"],
                result["sample_peak_mix"] <= MAX_SAMPLE_PEAK_DB))
    return [{"check": c, "figure": float(f), "passed": bool(p)} for c, f, p in out]


def fmt(x, spec):
    width = int(re.match(r"[+]?(\d+)", spec).group(1))
    return format(x, spec) if isinstance(x, (int, float)) else "-".rjust(width)


def print_table(result):
    print(f"\n{result['stretcher']}: {result['mix_seconds']:.0f} s of mix rendered in "
          f"{result['render_cpu_seconds']:.1f} s CPU ({result['realtime_factor_cpu']:.0f}x real time); "
          f"mix {result['lufs_mix']:.1f} LUFS, true peak {result['true_peak_mix']:.1f} dBTP, "
          f"sample peak {result['sample_peak_mix']:.2f} dBFS, clipped {100 * result['clipped_share_mix']:.3f}% "
          f"of samples, limited {100 * result['limited_share_mix']:.2f}% of frames")
    print("transitions: " + ", ".join(f"{t['from']}->{t['to']} {t['kind']} @{t['frame'] / RATE:.1f}s"
                                      for t in result["transitions"]))
    head = (f"{'track':<14}{'bpm':>7}{'LUFS file':>10}{'passage':>9}{'heard':>7}{'gain dB':>8}"
            f"{'TP file':>8}{'TP rec':>7}{'TP heard':>9}{'tempo %':>8}{'clip %':>8}{'lim %':>7}{'lim dB':>7}"
            f"{'lim LU':>7}{'resid dB':>9}{'untouched':>10}{'kick ms':>8}")
    print(head)
    print("  (LUFS: the whole file, the passage of it heard, as heard; gain: heard - passage; TP: true peak dBTP\n"
          "   by ffmpeg, and as the record has it; clip: samples >= %.2f of full scale; lim: the frames the\n"
          "   limiter lowered, its deepest gain reduction and the loudness it took; resid: first track against\n"
          "   its source times one gain, dB, and over the frames the limiter left untouched; kick: where the\n"
          "   track's kicks fall on the mix's beats minus where they fall on its own grid in the source, median)"
          % CLIP)
    for r in result["tracks"]:
        print(f"{r['track']:<14}{fmt(r['bpm'], '7.1f')}{fmt(r['lufs_file'], '10.1f')}"
              f"{fmt(r.get('lufs_source_passage'), '9.1f')}{fmt(r.get('lufs_heard'), '7.1f')}"
              f"{fmt(r.get('gain_db'), '+8.1f')}{fmt(r['true_peak_file'], '8.1f')}"
              f"{fmt(r.get('true_peak_record'), '7.1f')}"
              f"{fmt(r.get('true_peak_heard'), '9.1f')}{fmt(r.get('tempo_change_pct'), '+8.1f')}"
              f"{fmt(100 * r['clipped_share_heard'] if 'clipped_share_heard' in r else None, '8.3f')}"
              f"{fmt(100 * r['limited_share'] if 'limited_share' in r else None, '7.2f')}"
              f"{fmt(r.get('limiter_deepest_db'), '7.1f')}{fmt(r.get('limiter_lu'), '7.2f')}"
              f"{fmt(r.get('residual_db'), '9.1f')}{fmt(r.get('residual_db_untouched'), '10.1f')}"
              f"{fmt(r.get('kick_alignment_ms'), '+8.1f')}")
    for c in result["checks"]:
        print(f"  {'pass' if c['passed'] else 'FAIL'}: {c['check']}: {c['figure']:.2f}")


def cmd_report(args):
    manifest = {m["id"]: m for m in json.load(open(args.manifest))}
    records = {r["path"].rsplit("/", 1)[-1]: r for r in json.load(open(args.records))}
    results = [measure_mix(name, log, wav, unlimited, manifest, records) for name, log, wav, unlimited in args.mix]
    for r in results:
        r["checks"] = checks(r, args.target)
    print("\ntracks: " + "; ".join(f"{m['id']} ({m['package']} {m['version']}, {m['license']})"
                                    for m in manifest.values()))
    for r in results:
        print_table(r)
    with open(args.out, "w") as f:
        json.dump({"clip_threshold": CLIP, "loudness_target": args.target, "mixes": results}, f, indent=2)
    print(f"\nreport: {args.out}")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)
    lic = sub.add_parser("license")
    lic.add_argument("root")
    lic.add_argument("package")
    lic.add_argument("path")
    cue = sub.add_parser("cue")
    cue.add_argument("log")
    cue.add_argument("flac")
    rep = sub.add_parser("report")
    rep.add_argument("--manifest", required=True)
    rep.add_argument("--records", required=True)
    rep.add_argument("--target", type=float, default=TARGET_LUFS)
    rep.add_argument("--mix", nargs=4, action="append", required=True, metavar=("NAME", "LOG", "WAV", "UNLIMITED"))
    rep.add_argument("--out", required=True)
    args = p.parse_args()
    if args.command == "license":
        print(license_of(args.root, args.package, args.path))
    elif args.command == "cue":
        cmd_cue(args)
    else:
        cmd_report(args)


if __name__ == "__main__":
    sys.exit(main())
