// The engine's C interface as the application reaches it: through libkelvo.so
// alone, with small click tracks made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "click_mix.h"
#include "kelvo/json.h"
#include "kelvo/kelvo.h"
#include "state_record.h"

namespace {

using kelvo_capi_test::add_clicks;
using kelvo_capi_test::clicks;
using kelvo_capi_test::frames_of;
using kelvo_capi_test::Handle;
using kelvo_capi_test::kFpb;
using kelvo_capi_test::kUntouched;
using kelvo_capi_test::measured_record;
using kelvo_capi_test::new_player;
using kelvo_capi_test::parse_state_record;
using kelvo_capi_test::playing_trio;
using kelvo_capi_test::pull_frames;
using kelvo_capi_test::state_of;
using kelvo_capi_test::state_text;
using kelvo_capi_test::StateRecord;

// Takes the even-indexed samples of interleaved stereo, so the four samples L0 R0 L1 R1 become the
// two frames L0 L1. The integer division drops a trailing half frame, which keeps i * 2 inside the
// input.
std::vector<float> left_channel(const std::vector<float>& stereo) {
    std::vector<float> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = stereo[i * 2];
    return mono;
}

// The player already has tracks, a queue and a start behind it, so a -1 comes from the bad
// argument and not from a player that has nothing to act on. The trio is shared by the whole
// table, which works because no case may change it.
TEST(CInterfaceArguments, InvalidArgumentsAnswerMinusOneAndChangeNothing) {
    Handle player = playing_trio();
    KelvoPlayer* p = player.get();
    const std::vector<float> audio = clicks(8);
    const int queue[] = {0};
    // Both buffers start with a filler, 7.0 for samples and '#' for text, so that a write by a
    // refused call shows up in the checks after the loop.
    std::vector<float> out(64, kUntouched);
    std::string buf(64, '#');

    struct Case {
        const char* what;
        std::function<int()> call;
        // This is -1 for every case but the last. A null handle counts as finished and answers 1,
        // so a loop that pulls until the player is finished ends instead of spinning.
        int expected;
    };
    // The calls are stored as lambdas that capture by reference and run later in the loop, so the
    // audio, the queue and both buffers must outlive the table. The null-buffer case passes a size
    // of 1600, so that the pointer and not the size is what gets refused.
    const Case cases[] = {
        {"add, null handle", [&] { return kelvo_add_track(nullptr, "x", audio.data(), 100, 2, nullptr, 120, 0, 0); },
         -1},
        {"add, null samples", [&] { return kelvo_add_track(p, "x", nullptr, 100, 2, nullptr, 120, 0, 0); }, -1},
        {"add, no frames", [&] { return kelvo_add_track(p, "x", audio.data(), 0, 2, nullptr, 120, 0, 0); }, -1},
        {"add, negative frames", [&] { return kelvo_add_track(p, "x", audio.data(), -4, 2, nullptr, 120, 0, 0); }, -1},
        {"add, three channels", [&] { return kelvo_add_track(p, "x", audio.data(), 100, 3, nullptr, 120, 0, 0); }, -1},
        {"add, no channels", [&] { return kelvo_add_track(p, "x", audio.data(), 100, 0, nullptr, 120, 0, 0); }, -1},
        {"queue, null handle", [&] { return kelvo_set_queue(nullptr, queue, 1); }, -1},
        {"queue, null indices", [&] { return kelvo_set_queue(p, nullptr, 1); }, -1},
        {"queue, count 0", [&] { return kelvo_set_queue(p, queue, 0); }, -1},
        {"queue, negative count", [&] { return kelvo_set_queue(p, queue, -3); }, -1},
        {"start, null handle", [&] { return kelvo_start(nullptr); }, -1},
        {"pull, null handle", [&] { return kelvo_pull(nullptr, out.data(), 16); }, -1},
        {"pull, null out", [&] { return kelvo_pull(p, nullptr, 16); }, -1},
        {"pull, 0 frames", [&] { return kelvo_pull(p, out.data(), 0); }, -1},
        {"pull, negative frames", [&] { return kelvo_pull(p, out.data(), -16); }, -1},
        {"skip, null handle", [&] { return kelvo_skip_to_next(nullptr); }, -1},
        {"early transition, null handle", [&] { return kelvo_request_early_transition(nullptr); }, -1},
        {"state, null handle", [&] { return kelvo_state_json(nullptr, &buf[0], 64); }, -1},
        {"state, null buffer", [&] { return kelvo_state_json(p, nullptr, 1600); }, -1},
        {"state, size 0", [&] { return kelvo_state_json(p, &buf[0], 0); }, -1},
        {"state, negative size", [&] { return kelvo_state_json(p, &buf[0], -1); }, -1},
        {"finished, null handle", [&] { return kelvo_finished(nullptr); }, 1},
    };
    const std::string before = state_text(p);
    // An empty text before and after would compare equal and let the loop pass without having
    // checked anything.
    ASSERT_FALSE(before.empty());
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.expected) << c.what;
        // Comparing after each call, rather than once at the end, ties a changed record to the
        // call that changed it.
        EXPECT_EQ(state_text(p), before) << c.what;
    }
    // Destroying null has no answer to check; the test shows that it is harmless by getting past
    // this line.
    kelvo_destroy(nullptr);

    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == kUntouched; }));
    EXPECT_EQ(buf, std::string(64, '#'));
    // The trio holds indices 0 to 2, so the next add must answer 3. Had one of the five refused
    // adds on the live player used up an index, the answer would be higher.
    EXPECT_EQ(add_clicks(p, "d", 8, nullptr), 3) << "the failed adds took no index";
    // With "d" added the valid indices are 0 to 3, which makes 4 the first one out of range.
    const int beyond[] = {4};
    EXPECT_EQ(kelvo_set_queue(p, beyond, 1), -1) << "nor added a track";
}

// A queue is taken whole or not at all. The player is not started until the end, so the record
// shows the stored queue itself, with the first entry as current and the second as next.
TEST(CInterfaceQueue, RejectedQueueKeepsThePreviousOne) {
    Handle player = new_player();
    KelvoPlayer* p = player.get();
    const std::string a = measured_record("a", 16);
    const std::string b = measured_record("b", 16);
    ASSERT_EQ(add_clicks(p, "a", 40, a.c_str()), 0);
    ASSERT_EQ(add_clicks(p, "b", 40, b.c_str()), 1);
    ASSERT_EQ(add_clicks(p, "c", 40, nullptr), 2);
    const int queue[] = {0, 1, 2};
    ASSERT_EQ(kelvo_set_queue(p, queue, 3), 0);

    // The bad entry stands alone, last after valid ones, just past the end (3) or far below zero.
    // {1, INT_MIN} and {2, 1, 0, 3} begin with valid entries other than 0, so a queue copied entry
    // by entry before the check would show up as a changed current track.
    const std::vector<std::vector<int>> rejected = {{3}, {-1}, {0, 7}, {1, INT_MIN}, {2, 1, 0, 3}};
    for (const std::vector<int>& q : rejected) {
        EXPECT_EQ(kelvo_set_queue(p, q.data(), static_cast<int>(q.size())), -1) << q.size() << " entries";
        const StateRecord s = state_of(p);
        EXPECT_EQ(s.queue_len, 3);
        EXPECT_EQ(s.current, "a");
        EXPECT_EQ(s.next, "b");
    }
    ASSERT_EQ(kelvo_start(p), 0);
    // With a limit of SIZE_MAX the helper stops when a pull gives no more frames, which here is
    // the end of the mix.
    pull_frames(p, SIZE_MAX);
    const StateRecord end = state_of(p);
    EXPECT_TRUE(end.finished);
    EXPECT_EQ(end.transitions_rendered, 2) << "the old queue played through";
    EXPECT_EQ(end.current, "c");
}

TEST(CInterfaceAudio, ChannelsComeOutAsAddedAndKeepTheirLength) {
    const std::vector<float> stereo = clicks(40);
    std::vector<float> right_silent = stereo;
    // Odd indices are the right channel of interleaved stereo. Silencing them makes a swap or a
    // blend of the channels audible on the right.
    for (size_t i = 1; i < right_silent.size(); i += 2) right_silent[i] = 0.0f;
    const std::vector<float> mono = left_channel(stereo);

    struct Case {
        const char* what;
        // A reference, not a copy: the vectors declared above have to stay alive and unchanged
        // while the cases run.
        const std::vector<float>& samples;
        int channels;
        bool channels_equal;
    };
    const Case cases[] = {{"mono", mono, 1, true}, {"stereo, right silent", right_silent, 2, false}};
    for (const Case& c : cases) {
        Handle p = new_player();
        // The sample count is divided by the channel count because the interface takes frames.
        // Mono and stereo must give the same number here, or the single length expected below
        // would not fit both cases.
        const int frames = static_cast<int>(c.samples.size()) / c.channels;
        ASSERT_EQ(frames, frames_of(stereo)) << c.what;
        ASSERT_EQ(kelvo_add_track(p.get(), "t", c.samples.data(), frames, c.channels, nullptr, 120, 0.0, 0), 0);
        const int queue[] = {0};
        ASSERT_EQ(kelvo_set_queue(p.get(), queue, 1), 0);
        ASSERT_EQ(kelvo_start(p.get()), 0);
        const std::vector<float> mix = pull_frames(p.get(), SIZE_MAX, 4096);

        // clicks(40) makes 20.1 s of audio, a tenth of a second more than 40 beats at 120 bpm. The
        // mix ends on the last whole beat, at 20 s, so the extra tenth is not played.
        EXPECT_EQ(mix.size() / 2, 40 * kFpb) << c.what << ": all 40 beats of the track, no more";
        float peak_left = 0.0f, peak_right = 0.0f, largest_difference = 0.0f;
        for (size_t i = 0; i < mix.size(); i += 2) {
            peak_left = std::max(peak_left, std::fabs(mix[i]));
            peak_right = std::max(peak_right, std::fabs(mix[i + 1]));
            largest_difference = std::max(largest_difference, std::fabs(mix[i] - mix[i + 1]));
        }
        // The left side has to carry sound first, because a silent mix would satisfy both of the
        // channel checks that follow.
        EXPECT_GT(peak_left, 0.5f) << c.what;
        if (c.channels_equal) {
            // A mono track goes to both sides as the same samples, so the difference is exactly
            // zero and needs no tolerance.
            EXPECT_EQ(largest_difference, 0.0f) << c.what;
        } else {
            EXPECT_LT(peak_right, 1e-3f) << c.what;
        }
        EXPECT_EQ(kelvo_finished(p.get()), 1) << c.what;
    }
}

TEST(CInterfaceFeatures, UnreadableOrUnmeasuredRecordsFadeAndTheIdStays) {
    const std::string measured_b = measured_record("b.wav", 0);
    const std::string elsewhere = measured_record("elsewhere.flac", 0);
    // Valid JSON with a tempo and a key, but with analyser_version 1 where measured_record writes
    // 2, and without energy or mix_out_beat. Such a record still leads to a plain fade.
    const std::string old_analyser =
        "{\"path\": \"b.wav\", \"has_bpm\": true, \"bpm\": 120, \"analyser_version\": 1, \"camelot\": \"8A\"}";
    struct Case {
        const char* what;
        const char* features;
        // The tempo handed to kelvo_add_track beside the record. With 0 and no text the engine
        // knows no tempo for the track at all, and the track must still play.
        double bpm;
        const char* transition;
    };
    const Case cases[] = {
        {"no path", "{}", 120, "purefade"},
        {"not JSON", "{\"path\": \"b.wav\", ", 120, "purefade"},
        {"null text", nullptr, 120, "purefade"},
        {"empty text", "", 120, "purefade"},
        {"no tempo, no text", nullptr, 0, "purefade"},
        {"old analyser", old_analyser.c_str(), 120, "purefade"},
        {"measured", measured_b.c_str(), 120, "beatmatched"},
        {"measured, another path", elsewhere.c_str(), 120, "beatmatched"},
    };
    // Track a is measured in every case, with its mix-out at beat 16 of 40, so the kind of
    // transition depends on what is passed for the second track.
    const std::string a = measured_record("a", 16);
    for (const Case& c : cases) {
        Handle p = new_player();
        ASSERT_EQ(add_clicks(p.get(), "a", 40, a.c_str()), 0);
        ASSERT_EQ(add_clicks(p.get(), "b.wav", 40, c.features, c.bpm), 1);
        const int queue[] = {0, 1};
        ASSERT_EQ(kelvo_set_queue(p.get(), queue, 2), 0);
        ASSERT_EQ(kelvo_start(p.get()), 0);
        // Each pull renders a little ahead, until the transition is in.
        StateRecord s;
        // The bound is 10 s, or 20 beats, which lies past the mix-out at beat 16. It ends the loop
        // if no transition ever appears, and the assertion after it then reports the case.
        for (int pulled = 0; pulled < 10 * KELVO_SAMPLE_RATE && s.transitions_rendered == 0; pulled += 1024) {
            ASSERT_FALSE(pull_frames(p.get(), 1024).empty()) << c.what;
            s = state_of(p.get());
        }
        ASSERT_EQ(s.transitions_rendered, 1) << c.what << ": the render position has passed the transition";
        EXPECT_EQ(s.last_transition, c.transition) << c.what;
        // The id given to kelvo_add_track names the track, even where the record's own path says
        // "elsewhere.flac".
        EXPECT_EQ(s.current, "b.wav") << c.what;
        EXPECT_EQ(s.master_bpm, 120) << c.what;
        const std::vector<float> rest = pull_frames(p.get(), SIZE_MAX, 4096);
        // A division by a tempo of 0 would surface here as NaN or infinity in the samples.
        EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](float x) { return std::isfinite(x); })) << c.what;
        EXPECT_EQ(kelvo_finished(p.get()), 1) << c.what;
    }
}

TEST(CInterfaceState, TheBufferMustHoldTheRecordAndItsNul) {
    Handle player = playing_trio();
    const std::string record = state_text(player.get());
    const int length = static_cast<int>(record.size());
    ASSERT_GT(length, 0);

    // The length leaves out the closing NUL, so a buffer of exactly that many bytes is one too
    // small. The call must refuse it whole rather than cut the record short.
    std::string exact(static_cast<size_t>(length), '#');
    EXPECT_EQ(kelvo_state_json(player.get(), &exact[0], length), -1);
    EXPECT_EQ(exact, std::string(static_cast<size_t>(length), '#')) << "left untouched";

    // One of the two extra bytes is for the NUL. The other is not declared to the call, which is
    // told length + 1, and stands guard behind it.
    std::string roomy(static_cast<size_t>(length) + 2, '#');
    EXPECT_EQ(kelvo_state_json(player.get(), &roomy[0], length + 1), length);
    EXPECT_EQ(roomy.substr(0, static_cast<size_t>(length)), record);
    EXPECT_EQ(roomy[static_cast<size_t>(length)], '\0');
    EXPECT_EQ(roomy[static_cast<size_t>(length) + 1], '#') << "nothing beyond the size given";
}

// Every test here reads the record through this reader, so it must refuse any
// layout but the one written: otherwise a changed record would go unnoticed.
TEST(CInterfaceState, TheReaderRefusesAnyOtherLayout) {
    Handle player = playing_trio();
    const std::string record = state_text(player.get());
    kelvo::Json written;
    std::string error;
    // The cases below edit this parsed form and write it out again, which is easier to aim than
    // editing the text.
    ASSERT_TRUE(kelvo::json_parse(record, written, error)) << error;

    using Members = std::vector<std::pair<std::string, kelvo::Json>>;
    // Gives the first entry with that key, or the end when there is none. The cases use the result
    // without a check, so they may name only keys that the record has.
    const auto member = [](Members& m, const std::string& key) {
        return std::find_if(m.begin(), m.end(), [&](const auto& entry) { return entry.first == key; });
    };
    struct Case {
        const char* what;
        std::function<void(Members&)> change;
        bool accepted;
    };
    // The unchanged case matters most: it shows that parsing and dumping alone still give an
    // accepted text, so the refusals come from the edits. Swapping queue_pos and queue_len leaves
    // keys, values and types intact and changes nothing but the order.
    const Case cases[] = {
        {"as written", [](Members&) {}, true},
        {"a member missing", [&](Members& m) { m.erase(member(m, "next")); }, false},
        {"two members swapped", [&](Members& m) { std::iter_swap(member(m, "queue_pos"), member(m, "queue_len")); },
         false},
        {"a key renamed", [&](Members& m) { member(m, "master_bpm")->first = "bpm"; }, false},
        {"a number as text", [&](Members& m) { member(m, "queue_len")->second = kelvo::Json::make_string("3"); },
         false},
        {"a flag as a number", [&](Members& m) { member(m, "finished")->second = kelvo::Json::make_number(0); }, false},
        {"a text as null", [&](Members& m) { member(m, "current")->second = kelvo::Json(); }, false},
        {"a member added", [](Members& m) { m.emplace_back("volume", kelvo::Json::make_number(1)); }, false},
        {"a member twice", [](Members& m) { m.push_back(m.back()); }, false},
        {"a need as text",
         [&](Members& m) { member(m, "needs")->second.items.push_back(kelvo::Json::make_string("1")); }, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one edit from carrying over into the next.
        kelvo::Json changed = written;
        c.change(changed.members);
        StateRecord s;
        EXPECT_EQ(parse_state_record(changed.dump(-1), s, error), c.accepted) << c.what << ": " << error;
    }
    StateRecord s;
    EXPECT_FALSE(parse_state_record("[" + record + "]", s, error)) << "an array";
    EXPECT_FALSE(parse_state_record(record.substr(0, record.size() - 1), s, error)) << "cut short";
}

// The trio comes back started and a second into the mix. A second start that rewound or rendered
// anew would alter the record or the rest of the audio, which is compared sample for sample with a
// twin that was built the same way.
TEST(CInterfaceLifecycle, StartingAgainChangesNothing) {
    Handle once = playing_trio();
    Handle twice = playing_trio();
    const std::string before = state_text(twice.get());
    EXPECT_EQ(kelvo_start(twice.get()), 0);
    EXPECT_EQ(state_text(twice.get()), before);
    const std::vector<float> reference = pull_frames(once.get(), SIZE_MAX, 4096);
    const std::vector<float> restarted = pull_frames(twice.get(), SIZE_MAX, 4096);
    EXPECT_EQ(restarted, reference) << "the mix goes on as if start had been called once";
}

TEST(CInterfaceLifecycle, NothingPlaysBeforeAStartWithAQueue) {
    Handle player = new_player();
    KelvoPlayer* p = player.get();
    std::vector<float> out(2048, kUntouched);
    EXPECT_EQ(kelvo_start(p), 0) << "no tracks, no queue: nothing to start";
    // The answer is 0 and not -1: the arguments are valid, there is just no audio to give.
    EXPECT_EQ(kelvo_pull(p, out.data(), 1024), 0);
    ASSERT_EQ(add_clicks(p, "a", 40, nullptr), 0);
    const int queue[] = {0};
    ASSERT_EQ(kelvo_set_queue(p, queue, 1), 0);
    EXPECT_EQ(kelvo_pull(p, out.data(), 1024), 0) << "queued but not started";
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == kUntouched; }));
    // A player that has not begun is not finished either, so an empty pull alone does not mean the
    // end of the mix.
    EXPECT_EQ(kelvo_finished(p), 0);
    EXPECT_EQ(kelvo_skip_to_next(p), 0);
    EXPECT_EQ(kelvo_request_early_transition(p), 0);

    // The start made before there was a queue is not remembered. It takes another one after
    // kelvo_set_queue to get audio.
    ASSERT_EQ(kelvo_start(p), 0);
    EXPECT_EQ(kelvo_pull(p, out.data(), 1024), 1024);
    EXPECT_EQ(state_of(p).master_bpm, 120);
}

TEST(CInterfaceLifecycle, RequestsAnswerOneWhenATransitionWasRendered) {
    Handle player = playing_trio();
    KelvoPlayer* p = player.get();
    // The rendered future already holds the transition into b; an early one
    // replaces it from the current beat of a.
    EXPECT_EQ(kelvo_request_early_transition(p), 1);
    StateRecord s = state_of(p);
    // The trio had one transition rendered already and the count is still 1, because the early
    // transition took its place instead of being added to it.
    EXPECT_EQ(s.transitions_rendered, 1);
    EXPECT_EQ(s.current, "b");
    // This request counts from the render position, where b is current, so it leads to c although
    // barely more than a second of a has been pulled.
    EXPECT_EQ(kelvo_skip_to_next(p), 1);
    s = state_of(p);
    EXPECT_EQ(s.transitions_rendered, 2);
    EXPECT_EQ(s.current, "c");
    // The answer 0 means a valid request with nowhere to go, as opposed to -1 for a bad argument.
    EXPECT_EQ(kelvo_skip_to_next(p), 0) << "c is the last track";
    EXPECT_EQ(kelvo_request_early_transition(p), 0);
}

// Each input sits in its own heap block that is gone before the mix is rendered, so the player has
// to work from its own copies.
TEST(CInterfaceOwnership, InputsMayBeFreedAsSoonAsTheCallsReturn) {
    Handle player = new_player();
    KelvoPlayer* p = player.get();
    {
        auto id = std::make_unique<std::string>("first");
        auto audio = std::make_unique<std::vector<float>>(clicks(40));
        auto features = std::make_unique<std::string>(measured_record("first", 16));
        ASSERT_EQ(kelvo_add_track(p, id->c_str(), audio->data(), frames_of(*audio), 2, features->c_str(), 120, 0, 0),
                  0);
        // Freed memory can keep its old content for a while, so the inputs are spoiled first. A
        // kept pointer would then bring NaN into the mix or a row of x into the name, and the
        // checks below look for both.
        std::fill(audio->begin(), audio->end(), NAN);
        std::fill(id->begin(), id->end(), 'x');
    }
    ASSERT_EQ(add_clicks(p, "second", 40, nullptr), 1);
    {
        auto queue = std::make_unique<std::vector<int>>(std::vector<int>{0, 1});
        ASSERT_EQ(kelvo_set_queue(p, queue->data(), 2), 0);
        (*queue)[0] = 99;
    }
    ASSERT_EQ(kelvo_start(p), 0);
    EXPECT_EQ(state_of(p).current, "first");
    const std::vector<float> mix = pull_frames(p, SIZE_MAX, 4096);
    EXPECT_TRUE(std::all_of(mix.begin(), mix.end(), [](float x) { return std::isfinite(x); }));
    const StateRecord end = state_of(p);
    EXPECT_EQ(end.transitions_rendered, 1);
    EXPECT_EQ(end.last_transition, "purefade") << "into the record-less second track";
}

// Rubber Band reports 2 for its faster engine and 3 for its finer one, so this fails if the
// library is built or set up to use the faster one.
TEST(CInterfaceEngine, RubberBandUsesItsFinerEngine) { EXPECT_EQ(kelvo_rb_engine_version(), 3); }

}  // namespace
