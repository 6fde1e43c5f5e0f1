"""Material with known answers for the analyser's evaluation, written by code
so that the truth is exact and nothing is downloaded.

Three kinds of track, each returned with its truth (tempo, beat times, key):
  - songs written as MIDI files and rendered with fluidsynth and the FluidR3
    General MIDI soundfont: real instrument samples, drum kits, reverb;
  - synthetic tracks made sample by sample here: steady four-on-the-floor,
    breakbeats, half-time, swing, tempos from 70 to 180, with and without
    beatless intros, together covering all 24 keys;
  - material without a steady beat (noise, silence, free-time piano), which
    the analyser should leave unmeasured.
Everything is seeded, so a run builds the same corpus every time.
"""

import array
import math
import os
import random
import struct
import subprocess
import wave

RATE = 44100
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
NOTE_NAMES = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]

# Chord progressions as (root in semitones above the tonic, minor chord?).
# Some open on the tonic, some do not: real songs do both.
MAJOR_PROGRESSIONS = [
    [(0, False), (7, False), (9, True), (5, False)],  # I-V-vi-IV
    [(0, False), (5, False), (7, False), (0, False)],  # I-IV-V-I
    [(5, False), (7, False), (0, False), (0, False)],  # IV-V-I-I
]
MINOR_PROGRESSIONS = [
    [(0, True), (8, False), (3, False), (10, False)],  # i-VI-III-VII
    [(0, True), (5, True), (7, True), (0, True)],  # i-iv-v-i
    [(0, True), (10, False), (8, False), (10, False)],  # i-VII-VI-VII
]


def camelot(tonic, minor):
    major_tonic = (tonic + 3) % 12 if minor else tonic
    return "%d%s" % ((major_tonic * 7 % 12 + 7) % 12 + 1, "A" if minor else "B")


def key_name(tonic, minor):
    return NOTE_NAMES[tonic] + (" minor" if minor else " major")


class Truth:
    def __init__(self, name, path, bpm, beats, tonic, minor, music_start_s, steady=True):
        self.name = name
        self.path = path
        self.bpm = bpm
        self.beats = beats  # times of every beat in the music, seconds
        self.camelot = camelot(tonic, minor) if tonic is not None else ""
        self.key = key_name(tonic, minor) if tonic is not None else ""
        self.music_start_s = music_start_s  # the first downbeat
        self.steady = steady


# ---------------------------------------------------------------- MIDI songs


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    return bytes(reversed(out))


class MidiSong:
    PPQ = 480

    def __init__(self, bpm, tonic, minor):
        self.events = []  # (tick, order, bytes)
        tempo = int(round(60_000_000 / bpm))
        self.meta(0, 0x51, tempo.to_bytes(3, "big"))
        # The key signature: sharps (or, negative, flats) of the relative major.
        fifths = ((tonic + 3) % 12 if minor else tonic) * 7 % 12
        fifths = fifths - 12 if fifths > 6 else fifths
        self.meta(0, 0x59, struct.pack("bB", fifths, 1 if minor else 0))

    def meta(self, tick, kind, data):
        self.events.append((tick, 0, bytes([0xFF, kind]) + vlq(len(data)) + data))

    def program(self, channel, program):
        self.events.append((0, 1, bytes([0xC0 | channel, program])))

    def note(self, channel, start_beat, length_beats, note, velocity):
        on = int(round(start_beat * self.PPQ))
        off = max(on + 1, int(round((start_beat + length_beats) * self.PPQ)))
        self.events.append((on, 3, bytes([0x90 | channel, note, velocity])))
        self.events.append((off, 2, bytes([0x80 | channel, note, 0])))

    def write(self, path):
        body = b""
        last = 0
        for tick, _, data in sorted(self.events, key=lambda e: (e[0], e[1])):
            body += vlq(tick - last) + data
            last = tick
        body += vlq(0) + b"\xff\x2f\x00"
        with open(path, "wb") as f:
            f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, self.PPQ))
            f.write(b"MTrk" + struct.pack(">I", len(body)) + body)


KICK, SNARE, HAT, OPEN_HAT, CLAP, RIDE = 36, 38, 42, 46, 39, 51

# Drum patterns over one bar: (beat position, drum, velocity).
PATTERNS = {
    "four_on_the_floor": [(b, KICK, 110) for b in range(4)] + [(1, CLAP, 90), (3, CLAP, 90)] +
    [(b + 0.5, OPEN_HAT, 70) for b in range(4)],
    "rock": [(0, KICK, 110), (2, KICK, 105), (2.5, KICK, 80), (1, SNARE, 105), (3, SNARE, 105)] +
    [(b * 0.5, HAT, 75) for b in range(8)],
    "breakbeat": [(0, KICK, 115), (1.5, KICK, 95), (2.75, KICK, 90), (1, SNARE, 110), (3, SNARE, 110),
                  (2.25, SNARE, 45), (3.75, SNARE, 40)] + [(b * 0.5, HAT, 70) for b in range(8)],
    "halftime": [(0, KICK, 115), (2.5, KICK, 80), (2, SNARE, 115)] + [(b * 0.5, HAT, 70) for b in range(8)],
    "swing": [(0, KICK, 105), (2, KICK, 100), (1, SNARE, 95), (3, SNARE, 95)] +
    [(b, RIDE, 85) for b in range(4)] + [(b + 2 / 3, RIDE, 60) for b in range(4)],
}


def midi_song(folder, name, bpm, tonic, minor, pattern, lead, bass, progression, intro_bars, bars, seed):
    """A song: a bar of silence, an intro of chords alone, then drums, bass
    and chords, with a short drum-only break in the middle."""
    rng = random.Random(seed)
    song = MidiSong(bpm, tonic, minor)
    song.program(0, lead)
    song.program(1, bass)
    start = 4  # beats of silence before the first downbeat
    total = intro_bars + bars
    for bar in range(total):
        root, minor_chord = progression[bar % len(progression)]
        base = 60 + (tonic + root) % 12
        if base > 66:
            base -= 12
        chord = [base, base + (3 if minor_chord else 4), base + 7]
        beat0 = start + 4 * bar
        for n in chord:
            song.note(0, beat0, 3.9, n, 70 + rng.randint(-8, 8))
        in_break = bar >= intro_bars and (bar - intro_bars) % 16 in (12, 13)
        if bar >= intro_bars and not in_break:
            for pos in (0, 1.5, 2, 3.5) if pattern != "halftime" else (0, 2.5):
                song.note(1, beat0 + pos, 0.45, base - 24, 95)
        if bar >= intro_bars:
            for pos, drum, vel in PATTERNS[pattern]:
                song.note(9, beat0 + pos, 0.1, drum, max(1, min(127, vel + rng.randint(-6, 6))))
    path = os.path.join(folder, name + ".mid")
    song.write(path)
    wav = os.path.join(folder, name + ".wav")
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.5", "-F", wav, "-r", str(RATE), SOUNDFONT, path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    period = 60.0 / bpm
    beats = [(start + k) * period for k in range(4 * total)]
    return Truth(name, wav, bpm, beats, tonic, minor, start * period)


def free_time_piano(folder, seed):
    """Chords at random moments: no tempo to find."""
    rng = random.Random(seed)
    song = MidiSong(120.0, 0, False)
    song.program(0, 0)
    t = 1.0
    while t < 60.0:
        root = rng.choice([60, 62, 64, 65, 67, 69])
        for n in (root, root + 4, root + 7):
            song.note(0, t, rng.uniform(0.3, 2.0), n, rng.randint(40, 100))
        t += rng.uniform(0.25, 2.5)
    path = os.path.join(folder, "free_time_piano.mid")
    song.write(path)
    wav = os.path.join(folder, "free_time_piano.wav")
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.5", "-F", wav, "-r", str(RATE), SOUNDFONT, path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return Truth("free_time_piano", wav, 0.0, [], None, False, 0.0, steady=False)


# ----------------------------------------------------------- synthetic audio


def write_wav(path, samples):
    peak = max(1e-9, max(abs(x) for x in samples))
    scale = 0.89 * 32767 / peak
    pcm = array.array("h", (int(x * scale) for x in samples))
    stereo = array.array("h", bytes(len(pcm) * 4))
    stereo[0::2] = pcm
    stereo[1::2] = pcm
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(stereo.tobytes())


def add(out, at, sound, gain):
    start = int(round(at * RATE))
    end = min(len(out), start + len(sound))
    for i in range(max(0, start), end):
        out[i] += gain * sound[i - start]


def drum_sounds(rng):
    kick = [math.sin(2 * math.pi * (45 * i / RATE + 75 * 0.04 * (1 - math.exp(-i / RATE / 0.04)))) *
            math.exp(-i / RATE / 0.18) for i in range(int(0.35 * RATE))]
    noise = [rng.uniform(-1, 1) for _ in range(int(0.25 * RATE))]
    snare = [0.6 * noise[i] * math.exp(-i / RATE / 0.07) + 0.4 * math.sin(2 * math.pi * 185 * i / RATE) *
             math.exp(-i / RATE / 0.05) for i in range(len(noise))]
    hat = [(noise[i] - noise[i - 1]) * 0.5 * math.exp(-i / RATE / 0.025) for i in range(1, int(0.08 * RATE))]
    return kick, snare, hat


def chord_bar(notes, seconds):
    n = int(seconds * RATE)
    out = [0.0] * n
    for note in notes:
        hz = 440.0 * 2 ** ((note - 69) / 12)
        for h in (1, 2, 3, 4):
            w = 2 * math.pi * hz * h / RATE
            g = 1.0 / h
            for i in range(n):
                out[i] += g * math.sin(w * i)
    fade = int(0.01 * RATE)
    for i in range(n):
        out[i] *= min(1.0, i / fade, (n - 1 - i) / fade) * (0.6 + 0.4 * math.exp(-i / RATE / 0.5))
    return out


# Kick, snare and hat positions in a bar: (beats, beats, beats).
GROOVES = {
    "four_on_the_floor": ([0, 1, 2, 3], [1, 3], [0.5, 1.5, 2.5, 3.5]),
    "breakbeat": ([0, 1.5, 2.75], [1, 3], [0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5]),
    "halftime": ([0, 2.75], [2], [0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5]),
    "swing": ([0, 2], [1, 3], [0, 2 / 3, 1, 5 / 3, 2, 8 / 3, 3, 11 / 3]),
}


def synthetic_track(folder, name, bpm, tonic, minor, groove, intro_bars, bars, seed):
    rng = random.Random(seed)
    period = 60.0 / bpm
    bar_s = 4 * period
    lead_s = 0.25 + rng.random()  # silence before the first downbeat
    total = intro_bars + bars
    out = [0.0] * int((lead_s + total * bar_s + 1.0) * RATE)
    kick, snare, hat = drum_sounds(rng)
    progression = rng.choice(MINOR_PROGRESSIONS[:2] if minor else MAJOR_PROGRESSIONS[:2])
    bars_cache = {}
    for bar in range(total):
        root, minor_chord = progression[bar % len(progression)]
        base = 48 + (tonic + root) % 12
        notes = (base, base + (3 if minor_chord else 4), base + 7, base - 12)
        if notes not in bars_cache:
            bars_cache[notes] = chord_bar(notes, bar_s)
        t0 = lead_s + bar * bar_s
        add(out, t0, bars_cache[notes], 0.05)
        if bar < intro_bars:
            continue
        kicks, snares, hats = GROOVES[groove]
        for b in kicks:
            add(out, t0 + b * period, kick, 0.9)
        for b in snares:
            add(out, t0 + b * period, snare, 0.5)
        for b in hats:
            add(out, t0 + b * period, hat, 0.25)
    path = os.path.join(folder, name + ".wav")
    write_wav(path, out)
    beats = [lead_s + k * period for k in range(4 * total)]
    return Truth(name, path, bpm, beats, tonic, minor, lead_s)


def noise_track(folder, seed):
    rng = random.Random(seed)
    path = os.path.join(folder, "noise.wav")
    write_wav(path, [rng.uniform(-1, 1) for _ in range(30 * RATE)])
    return Truth("noise", path, 0.0, [], None, False, 0.0, steady=False)


def silent_track(folder):
    path = os.path.join(folder, "silence.wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(4 * 20 * RATE))
    return Truth("silence", path, 0.0, [], None, False, 0.0, steady=False)


# ------------------------------------------------------------------- corpus

# (tempo, pattern, lead program, bass program) for the MIDI songs: piano,
# electric piano, organ, guitar, strings, synth pads; finger, picked and
# synth basses.
SONGS = [
    (72, "halftime", 0, 33), (85, "swing", 4, 32), (95, "rock", 24, 34), (100, "breakbeat", 16, 38),
    (110, "rock", 48, 33), (118, "four_on_the_floor", 89, 38), (124, "four_on_the_floor", 81, 39),
    (128, "four_on_the_floor", 4, 38), (135, "breakbeat", 0, 34), (150, "rock", 27, 33),
    (165, "halftime", 50, 39), (174, "breakbeat", 88, 38),
]
SYNTHETIC = [
    (70, "four_on_the_floor"), (80, "halftime"), (92, "swing"), (105, "breakbeat"), (122, "four_on_the_floor"),
    (126, "four_on_the_floor"), (132, "swing"), (140, "halftime"), (145, "breakbeat"), (160, "four_on_the_floor"),
    (172, "breakbeat"), (180, "four_on_the_floor"),
]


def build(folder, variant=0):
    """Writes the corpus into `folder` and returns the truths. Variant 0 is
    the corpus the analyser was tuned on; another variant moves every tempo,
    key, instrument and seed, for a check on material it was not tuned on."""
    keys = [(t, m) for m in (False, True) for t in range(12)]
    rng = random.Random(20261217 + variant)
    rng.shuffle(keys)
    truths = []
    programs = [lead for _, _, lead, _ in SONGS]
    for i, (bpm, pattern, lead, bass) in enumerate(SONGS):
        tonic, minor = keys[i]
        bpm = min(180, max(70, bpm + 3 * variant))
        lead = programs[(i + 5 * variant) % len(programs)]
        progression = (MINOR_PROGRESSIONS if minor else MAJOR_PROGRESSIONS)[i % 3]
        bars = max(8, int(round(55.0 / (240.0 / bpm))))
        truths.append(midi_song(folder, "midi_%03d_%s" % (bpm, pattern), bpm, tonic, minor, pattern, lead, bass,
                                progression, 4 if i % 2 == 0 else 0, bars, seed=i + 1000 * variant))
    for i, (bpm, groove) in enumerate(SYNTHETIC):
        tonic, minor = keys[12 + i]
        bpm = min(180, max(70, bpm - 4 * variant))
        bars = max(8, int(round(40.0 / (240.0 / bpm))))
        truths.append(synthetic_track(folder, "synth_%03d_%s" % (bpm, groove), bpm, tonic, minor, groove,
                                      4 if i % 2 == 1 else 0, bars, seed=100 + i + 1000 * variant))
    truths += [noise_track(folder, 7), silent_track(folder), free_time_piano(folder, 8)]
    return truths


def long_track(folder):
    """Five minutes of a MIDI song, for the speed and memory measure."""
    return midi_song(folder, "long_five_minutes", 126.0, 9, True, "four_on_the_floor", 81, 38,
                     MINOR_PROGRESSIONS[0], 0, int(300 / (240.0 / 126.0)) - 1, seed=99)
