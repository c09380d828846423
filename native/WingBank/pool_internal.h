// Internal pieces shared by the pool and the stepping functions of WingBank.
#ifndef SKYROOK_WINGBANK_POOL_INTERNAL_H
#define SKYROOK_WINGBANK_POOL_INTERNAL_H

#include <cstdint>

#include "fighter_model.h"

namespace wingbank {

constexpr int32_t kPoolSize = SKYROOK_POOL_SIZE;
// Members of the pool records (MultiInitMsg, MultiOutMsg, MultiErrorMsg) that the callers hand
// over: no function ever reaches a member from this index on.
constexpr int32_t kRecordMembers = SKYROOK_FIGHTERS_MAX_NUM;

// Slot i drives fighter i; a slot whose object could not be created stays null and every pool
// function skips it.
FighterModel* pool_slot(int32_t i);

// printf to standard output, flushed at once (some messages carry no line end).
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// True when a fighter count fits the pool records. Otherwise prints why (the pool-size message
// above the pool, the record-size message above the records' members) and the caller does
// nothing: the records it was given end at member kRecordMembers - 1.
bool count_fits(int32_t n);

}  // namespace wingbank

#endif
