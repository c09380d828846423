/* Fighter pool library WingBank: the flat C interface.
 *
 * One pool of SKYROOK_POOL_SIZE flight-model objects for the whole process, created through the
 * entry CreateFighterObj of the flight-model library AeroCore.so (loaded by bare name, so the
 * standard search order applies: LD_LIBRARY_PATH first, then this library's own folder).
 * The gun-lock geometry functions do not touch the pool.
 *
 * The pool records that callers hand over hold SKYROOK_FIGHTERS_MAX_NUM members: a function given
 * a larger fighter count prints a message and does nothing (GunLockWho answers "no target").
 *
 * Calls run on the caller's thread without locks; the pool functions must not run concurrently
 * with each other. Messages go to standard output and are flushed at once. */
#ifndef SKYROOK_WINGBANK_H
#define SKYROOK_WINGBANK_H

#include <stdbool.h>
#include <stdint.h>

#include "skyrook_records.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define WINGBANK_API __attribute__((visibility("default")))
#else
#define WINGBANK_API
#endif

/* North, east and down in metres, returned by value by wgs84ToNED. */
typedef struct NedVector {
    double north;
    double east;
    double down;
} NedVector;

/* ---- pool: creation, initialisation, output ---- */
WINGBANK_API void make_fighter(void);
WINGBANK_API void* create_ptr(void);
WINGBANK_API void MultiInit(int32_t n, const void* init_records);
WINGBANK_API void MultiOutput(int32_t n, void* out_records);

/* ---- stepping ---- */
WINGBANK_API void Update(int32_t n, int32_t steps, void* out, void* err, const uint8_t* alive,
                         const int32_t* base_mode, const int32_t* lon_mode,
                         const int32_t* lat_mode, const int32_t* thrust_mode,
                         const double* cmd1, const double* cmd2, const double* cmd3,
                         const double* cmd4);
WINGBANK_API void UpdateFixedMode(int32_t n, int32_t steps, void* out, void* err,
                                  const uint8_t* alive, const int32_t* mode,
                                  const double* cmd1, const double* cmd2, const double* cmd3,
                                  const double* cmd4);
WINGBANK_API void UpdateMixedMode(int32_t n, int32_t steps, void* out, void* err,
                                  const uint8_t* alive, const int32_t* lon_mode,
                                  const int32_t* lat_mode, const int32_t* thrust_mode,
                                  const double* cmd1, const double* cmd2, const double* cmd3);
WINGBANK_API void UpdateMode0(int32_t n, int32_t steps, void* out, void* err,
                              const uint8_t* alive, const double* cmd1, const double* cmd2,
                              const double* cmd3, const double* cmd4);
WINGBANK_API void UpdateMode1(int32_t n, int32_t steps, void* out, void* err,
                              const uint8_t* alive, const double* cmd1, const double* cmd2,
                              const double* cmd3, bool flag);
WINGBANK_API void UpdateMode2(int32_t n, int32_t steps, void* out, void* err,
                              const uint8_t* alive, const double* cmd1, const double* cmd2,
                              const double* cmd3, const double* cmd4, bool flag);
WINGBANK_API void UpdateMode3(int32_t n, int32_t steps, void* out, void* err,
                              const uint8_t* alive, const double* cmd1, const double* cmd2,
                              bool flag1, const double* cmd3, const double* cmd4, bool flag2);

/* ---- gun-lock geometry ---- */
/* Result when no aircraft is inside the gun envelope. */
#define WINGBANK_NO_TARGET 101
WINGBANK_API int32_t GunLockWho(int32_t own, int32_t unused, int32_t n, const OutMsg* out,
                                const uint8_t* alive);
WINGBANK_API bool isGunLock(double lat, double lon, double alt, double unused, double pitch,
                            double yaw, double target_lat, double target_lon, double target_alt);
WINGBANK_API double angle(double x1, double y1, double z1, double x2, double y2, double z2);
WINGBANK_API NedVector wgs84ToNED(double lat, double lon, double alt, double origin_lat,
                                  double origin_lon, double origin_alt);

/* Every export, for callers that resolve them by name. */
#define WINGBANK_ENTRIES(X)                                                                      \
    X(make_fighter) X(create_ptr) X(MultiInit) X(MultiOutput) X(Update) X(UpdateFixedMode)     \
    X(UpdateMixedMode) X(UpdateMode0) X(UpdateMode1) X(UpdateMode2) X(UpdateMode3)             \
    X(GunLockWho) X(isGunLock) X(angle) X(wgs84ToNED)

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SKYROOK_WINGBANK_H */
