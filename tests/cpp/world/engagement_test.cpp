// A scripted two-versus-two engagement on the real flight and missile models, run twice: blue 0
// fires a short-range missile at red 2 flying ahead of it and then dives into the ground, blue 1
// and red 3 meet head-on. Both runs give the same records bit for bit.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "world_fixture.h"

namespace {

using namespace worldtest;

struct Death {
    long tick;
    int fighter;
    int be_effective_killed;
    bool operator==(const Death&) const = default;
};

struct Flight {
    std::vector<unsigned char> trace;  // every step's flight, combat and missile records
    std::vector<Death> deaths;
    int hits = 0;  // missiles that scored
};

template <typename T>
void append(std::vector<unsigned char>& v, const T& x) {
    const auto* p = reinterpret_cast<const unsigned char*>(&x);
    v.insert(v.end(), p, p + sizeof x);
}

Flight fly() {
    auto d = config();
    d->NED = {{0, 0, -600}, {0, 20000, -5000}, {2500, 0, -600}, {400, 20000, -5000}};
    d->orientation = {0, 0, 0, 180};
    d->ma = {0.8, 0.8, 0.8, 0.8};
    World w(d);
    w.reset();
    const int targets[4] = {2, 3, 0, 1};
    for (int i = 0; i < 4; ++i) {
        FighterAgent& f = *w.fighters[i];
        f.target_index = targets[i];
        f.action->u = ControlInput::of(1.0, 0.0, 0.0, 0.0);
    }
    w.fighters[0]->action->fire_missile = 1;
    Flight r;
    for (int s = 0; s < 100; ++s) {
        if (s == 3) w.fighters[0]->action->u = ControlInput::of(1.0, -1.0, 0.0, 0.0);  // nose down
        const long t = w.step(10);
        for (int i = 0; i < 4; ++i) {
            const FighterAgent& f = *w.fighters[i];
            const CombatMsg& c = *f.combat_data;
            append(r.trace, *f.fc_data);
            append(r.trace, c.bloods.value);
            append(r.trace, c.err_time.value);
            append(r.trace, c.left_bullet.value);
            append(r.trace, c.survive_info);
            bool known = false;
            for (const Death& x : r.deaths) known = known || x.fighter == i;
            if (!c.survive_info && !known) r.deaths.push_back({t, i, c.be_effective_killed});
            for (const auto& m : f.missiles_close) {
                append(r.trace, m->dataout);
                append(r.trace, m->state.value);
            }
        }
    }
    for (const auto& f : w.fighters)
        for (const auto& m : f->missiles_close) r.hits += m->attack == 0;
    return r;
}

TEST(Engagement, ScriptedTwoVersusTwoRunsTheSameTwice) {
    const Flight a = fly();
    // Head-on pair first, both losses of their own; the dive ends below the ground; the
    // missile reaches red 2 later and is a weapon kill.
    ASSERT_EQ(a.deaths.size(), 4u);
    EXPECT_EQ(a.deaths[0].fighter, 1);
    EXPECT_EQ(a.deaths[1].fighter, 3);
    EXPECT_EQ(a.deaths[0].tick, a.deaths[1].tick);
    EXPECT_EQ(a.deaths[0].be_effective_killed, 0);
    EXPECT_EQ(a.deaths[1].be_effective_killed, 0);
    EXPECT_EQ(a.deaths[2], (Death{a.deaths[2].tick, 0, 0}));
    EXPECT_EQ(a.deaths[3], (Death{a.deaths[3].tick, 2, 1}));
    EXPECT_LT(a.deaths[0].tick, a.deaths[2].tick);
    EXPECT_LT(a.deaths[2].tick, a.deaths[3].tick);
    EXPECT_EQ(a.hits, 1);

    const Flight b = fly();
    EXPECT_EQ(b.deaths, a.deaths);
    EXPECT_EQ(b.hits, a.hits);
    ASSERT_EQ(b.trace.size(), a.trace.size());
    EXPECT_EQ(std::memcmp(a.trace.data(), b.trace.data(), a.trace.size()), 0);
}

}  // namespace
