/*
 * Rates how well two keys mix: each is read as a number from 1 to 12 plus A or B, and the two
 * places are compared; text that does not parse scores 0.
 */
#include "kelvo/camelot.h"

namespace kelvo {

bool parse_camelot(const std::string& s, int& number, bool& minor) {
    if (s.size() < 2 || s.size() > 3) return false;
    number = 0;
    size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        number = number * 10 + (s[i] - '0');
        ++i;
    }
    if (i == 0 || i + 1 != s.size()) return false;
    if (number < 1 || number > 12) return false;
    if (s[i] == 'A') {
        minor = true;
        return true;
    }
    if (s[i] == 'B') {
        minor = false;
        return true;
    }
    return false;
}

int harmony_score(const std::string& a, const std::string& b) {
    int na = 0, nb = 0;
    bool ma = false, mb = false;
    if (!parse_camelot(a, na, ma) || !parse_camelot(b, nb, mb)) return 0;
    if (na == nb) return ma == mb ? 40 : 30;
    const int diff = na > nb ? na - nb : nb - na;
    // The numbers form a ring: 12A and 1A differ by 11 yet are neighbours, so they score 20 as 8A
    // and 9A do.
    if ((diff == 1 || diff == 11) && ma == mb) return 20;
    return 0;
}

}  // namespace kelvo
