// The last stage before the listener: no sample leaves the engine clipped.
#pragma once

namespace kelvo {

// Unchanged up to 0.95; above it the level bends smoothly towards full
// scale, so a hot mix never clips.
float soft_limit(float x);

}  // namespace kelvo
