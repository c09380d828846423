// The command record of one fighter: the last command the environment decoded for it.
//
// The environment writes the fields in this order at every update: control_input, target_index,
// fire, missile_fire_close, missile_fire_mid. control_input is the very record that the fighter's
// command then holds (`action.u`); target_index is the mapped target choice before the own-index
// rule. The triggers keep the kind of number they came as.
#pragma once

#include "common/num.h"
#include "records/MsgCodec.h"

namespace skyrook {

class FighterDataIn {
public:
    ControlInput control_input = ControlInput::of(1, 0, 0, 0);
    Num fire = 0;
    long long target_index = 0;
    Num missile_fire_close = 0;
    Num missile_fire_mid = 0;
};

}  // namespace skyrook
