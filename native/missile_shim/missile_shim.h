/* Missile adapter library missile_shim: the flat C interface, declared once for the library and
 * its callers.
 *
 * create_ptr makes one missile object of missile_core.so (loaded by bare name, so the standard
 * search order applies: LD_LIBRARY_PATH first, then this library's own folder); INITIALIZE sets
 * it up for an engagement; UPDATE advances it by one step of the length INITIALIZE accepted.
 * The records cross by value: the caller's records are never changed. The library keeps no state
 * of its own; calls on one object must not overlap. */
#ifndef SKYROOK_MISSILE_SHIM_H
#define SKYROOK_MISSILE_SHIM_H

#include <stdint.h>

#include "skyrook_records.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define MISSILE_SHIM_API __attribute__((visibility("default")))
#else
#define MISSILE_SHIM_API
#endif

/* Handle of a new missile object, or null (with a message) when missile_core.so, its entry
 * Export or the object cannot be had. Objects are never freed by the library. */
MISSILE_SHIM_API void* create_ptr(void);
/* The object's own result: 1 (internal step 0.01 s) or 2 (0.005 s) for an accepted step length. */
MISSILE_SHIM_API int32_t INITIALIZE(void* handle, MissileInitial rec);
/* The output record as the object left it; fields it does not write keep the values of `out`. */
MISSILE_SHIM_API MissileDataOut UPDATE(void* handle, MissileDataIn in, MissileDataOut out);

/* Every export, for callers that resolve them by name. */
#define MISSILE_SHIM_ENTRIES(X) X(create_ptr) X(INITIALIZE) X(UPDATE)

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SKYROOK_MISSILE_SHIM_H */
