// Internal pieces shared by the pool and the stepping functions of WingBank.
#ifndef SKYROOK_WINGBANK_POOL_INTERNAL_H
#define SKYROOK_WINGBANK_POOL_INTERNAL_H

#include <cstdint>

#include "fighter_model.h"

namespace wingbank {

constexpr int32_t kPoolSize = SKYROOK_POOL_SIZE;

// Slot i drives fighter i; a slot whose object could not be created stays null and every pool
// function skips it.
FighterModel* pool_slot(int32_t i);

// printf to standard output, flushed at once (some messages carry no line end).
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Prints the pool-size message when n is above the pool and returns n clamped to it.
int32_t clamp_count(int32_t n);

}  // namespace wingbank

#endif
