// Auto-DJ: the choice of the next track when the queue runs out, and the
// new queue that starts with it once the last one has been heard.
#include <algorithm>
#include <cmath>

#include "playback/EngineAdapter.h"

namespace quorvel {

namespace {

struct CamelotKey {
    int number = 0;
    bool minor = false;
};

// Everything but the last character must read as a number from 1 to 12
// (leading spaces and a sign allowed); the last character is A (minor) or B.
bool parseCamelot(const juce::String& code, CamelotKey& key) {
    if (code.length() < 2) return false;
    const juce::juce_wchar letter = code.getLastCharacter();
    if (letter != 'A' && letter != 'B') return false;
    const juce::String digits = code.dropLastCharacters(1).trimStart();
    const juce::String magnitude =
        digits.startsWithChar('-') || digits.startsWithChar('+') ? digits.substring(1) : digits;
    if (magnitude.isEmpty() || !juce::CharacterFunctions::isDigit(magnitude[0])) return false;
    key.number = digits.getIntValue();
    key.minor = letter == 'A';
    return key.number >= 1 && key.number <= 12;
}

double tempoTerm(double referenceBpm, double candidateBpm) {
    if (!(referenceBpm > 0.0) || !(candidateBpm > 0.0)) return 0.0;
    double ratio = candidateBpm / referenceBpm;
    if (!std::isfinite(ratio)) return 0.0;
    while (ratio < 0.66) ratio *= 2.0;
    while (ratio > 1.5) ratio *= 0.5;
    const double deviation = std::fabs(ratio - 1.0) / 0.1;
    return (1.0 - std::min(deviation, 1.0)) * 30.0;
}

}  // namespace

int EngineAdapter::harmonyScore(const juce::String& a, const juce::String& b) {
    CamelotKey ka, kb;
    if (!parseCamelot(a, ka) || !parseCamelot(b, kb)) return 0;
    if (a == b) return 40;
    if (ka.number == kb.number) return 30;
    const int diff = std::abs(ka.number - kb.number);
    if (ka.minor == kb.minor && (diff == 1 || diff == 11)) return 20;
    return 0;
}

int EngineAdapter::pickAutoDjNext(int currentPos) const {
    const auto lock = lockCatalogue();
    return pickAutoDjNextLocked(currentPos);
}

// Ranks the whole catalogue by its records: no track needs audio for it.
int EngineAdapter::pickAutoDjNextLocked(int currentPos) const {
    if (tracks.empty()) return -1;
    size_t reference = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].engineId == currentPos) {
            reference = i;
            break;
        }
    }
    const TrackMeta& ref = tracks[reference];

    int best = -1;
    double bestScore = -1e9;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const TrackMeta& c = tracks[i];
        if (i == reference || c.missing || c.id.empty()) continue;
        double score = harmonyScore(juce::String(ref.camelot), juce::String(c.camelot));
        score += tempoTerm(ref.bpm, c.bpm);
        score += (1.0 - std::fabs(c.energy - ref.energy) / 10.0) * 20.0;
        if (c.artist == ref.artist) score -= 10.0;
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<int>(i);
        }
    }
    return best;
}

bool EngineAdapter::autoDjRequeue() {
    // Chosen to follow the track heard last, whether or not anyone has asked
    // for the state since.
    const int next = pickAutoDjNext(getState().queuePos);
    if (next < 0) return false;
    {
        const auto lock = lockCatalogue();
        std::rotate(tracks.begin(), tracks.begin() + next, tracks.begin() + next + 1);
    }
    if (juce::String error; !rebuildPlayerInner(error)) juce::Logger::writeToLog(error);
    if (!hasPlayer() || queuedCount == 0) return false;
    juce::String error;
    return startPlayback(error);
}

}  // namespace quorvel
