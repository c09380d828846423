// The fixed two-versus-two layout of the engagement: fighters 0 and 1 are blue, 2 and 3 red.
// Every part that needs an aircraft's team-mate or its two enemies by position (observations,
// agent link, scores) takes them from here.
#pragma once

namespace skyrook {

// Friend and targets of an observed fighter. The numbers are positions in World.fighters.
struct Pairing {
    int fighter_side;
    long friend_;
    long target1;
    long target2;

    static constexpr Pairing of(long num) {
        return Pairing{(num == 0 || num == 1) ? 0 : 1, num ^ 1L, num >= 2 ? 0L : 2L,
                       num >= 2 ? 1L : 3L};
    }
};

}  // namespace skyrook
