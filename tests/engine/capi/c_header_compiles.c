/* The public header compiled as strict C and the library driven from C: a
 * short mono track from creation to destruction. Exits 0 only when every call
 * answers as documented. */
#include <stdio.h>

#include "kelvo/kelvo.h"

#define TRACK_FRAMES (KELVO_SAMPLE_RATE * 4)
#define BLOCK_FRAMES 1024

static float track[TRACK_FRAMES];
static float block[BLOCK_FRAMES * 2];

static int expect(int got, int wanted, const char* call) {
    if (got == wanted) return 0;
    fprintf(stderr, "%s answered %d, expected %d\n", call, got, wanted);
    return 1;
}

int main(void) {
    int i;
    int pulled;
    long total = 0;
    int failures = 0;
    int queue[1] = {0};
    int needed[2] = {-1, -1};
    char state[1600];
    KelvoPlayer* player;

    /* A click on every beat at 120 bpm. */
    for (i = 0; i < TRACK_FRAMES; ++i) track[i] = (i % (KELVO_SAMPLE_RATE / 2)) < 64 ? 0.5f : 0.0f;

    player = kelvo_create(0);
    if (player == NULL) {
        fprintf(stderr, "kelvo_create gave no player\n");
        return 1;
    }
    failures +=
        expect(kelvo_add_track(player, "mono", track, TRACK_FRAMES, 1, NULL, 120.0, 0.0, 0), 0, "kelvo_add_track");
    failures += expect(kelvo_set_queue(player, queue, 1), 0, "kelvo_set_queue");
    failures += expect(kelvo_needed_tracks(player, needed, 2), 1, "kelvo_needed_tracks");
    failures += expect(needed[0], 0, "the track kelvo_needed_tracks names");
    failures += expect(kelvo_set_transition_preference(player, "echo", 4, 8), 1, "kelvo_set_transition_preference");
    failures += expect(kelvo_start(player), 0, "kelvo_start");
    while ((pulled = kelvo_pull(player, block, BLOCK_FRAMES)) > 0) total += pulled;
    failures += expect(pulled, 0, "kelvo_pull at the end");
    failures += expect((int)total, TRACK_FRAMES, "the frames pulled in all");
    failures += expect(kelvo_finished(player), 1, "kelvo_finished");
    if (kelvo_state_json(player, state, (int)sizeof state) <= 0) {
        fprintf(stderr, "kelvo_state_json gave no record\n");
        ++failures;
    }
    /* The last frame has been heard: nothing is left to act on. */
    if (kelvo_state_json_at(player, (double)total, state, (int)sizeof state) <= 0) {
        fprintf(stderr, "kelvo_state_json_at gave no record\n");
        ++failures;
    }
    failures += expect(kelvo_skip_to_next_at(player, (double)total), 0, "kelvo_skip_to_next_at at the end");
    failures += expect(kelvo_request_early_transition_at(player, (double)total + 1.0), -1,
                       "kelvo_request_early_transition_at beyond the frames pulled");
    kelvo_destroy(player);

    /* The limiter, on the block pulled last, with no look-ahead. */
    {
        KelvoLimiter* limiter = kelvo_limiter_create(48000.0);
        if (limiter == NULL) {
            fprintf(stderr, "kelvo_limiter_create gave no limiter\n");
            return 1;
        }
        failures += expect(kelvo_limiter_process(limiter, block, BLOCK_FRAMES, 0, block), 1, "kelvo_limiter_process");
        failures += expect(kelvo_limiter_reset(limiter), 1, "kelvo_limiter_reset");
        kelvo_limiter_destroy(limiter);
    }
    return failures == 0 ? 0 : 1;
}
