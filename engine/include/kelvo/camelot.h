// Keys on the Camelot wheel, as the features record writes them ("1A" to
// "12B"), and how well two of them follow each other. The planner, the
// engine's auto-DJ and the application's ranking all judge keys by these.
#pragma once

#include <string>

namespace kelvo {

// "1A".."12B"; A is minor. Nothing else reads as a key: no spaces, signs,
// leading zeros past two digits or lower-case letters.
bool parse_camelot(const std::string& s, int& number, bool& minor);
// 40 same key, 30 relative major/minor, 20 wheel neighbours, else 0.
int harmony_score(const std::string& a, const std::string& b);

}  // namespace kelvo
