/* The recording flight model: a stand-in for AeroCore.so, built only for the tests.
 *
 * Every object logs each call it receives with all its arguments, so a test can check the order
 * of the pool's calls and the exact values it passes. Output fills the record with a pattern
 * that names the object and the count of its outputs:
 *   field k (0..51) = object id * 1e6 + output number * 100 + k   (output number from 1)
 * and returns the status set for the object (false unless set).
 *
 * The control functions are plain C exports of the same library; a test reaches them with
 * dlopen("AeroCore.so") (the loader hands back the copy that the pool loaded). */
#ifndef SKYROOK_RECORDING_MODEL_H
#define SKYROOK_RECORDING_MODEL_H

#include <stdint.h>

#include "skyrook_records.h"

#ifdef __cplusplus
extern "C" {
#endif

enum RecOp {
    REC_CREATE = 0,
    REC_INITIALIZE = 1,
    REC_OUTPUT = 2,
    REC_RESET = 3,
    REC_APPLY_MODE = 4,
    REC_JOY = 5,  /* CommandJoyXyzt */
    REC_VEL = 6,  /* CommandVelTrajectoryAngle */
    REC_NLL = 7,  /* CommandNormalLateralLoad */
    REC_GFR = 8,  /* CommandGForceRoll */
    REC_MIX = 9,  /* CommandAutopilotMix */
    REC_RESERVED = 10 /* one of the two operations the pool never calls */
};

/* One call. Arguments are kept per type, each in its order in the call. */
typedef struct RecEvent {
    int32_t op;        /* RecOp */
    int32_t obj;       /* object id: 0, 1, 2, ... in creation order within the process */
    int32_t ints[3];   /* 32-bit integer arguments */
    uint8_t bools[2];  /* the bytes of the bool arguments, as received */
    uint8_t mix[65];   /* CommandAutopilotMix: the record's bytes */
    uint8_t pad_[3];
    double doubles[7]; /* double arguments */
    InitMsg init;      /* Initialize: a copy of the record */
} RecEvent;
SKYROOK_STATIC_ASSERT(sizeof(RecEvent) == 216, "RecEvent layout is mirrored by the Python tests");
SKYROOK_STATIC_ASSERT(offsetof(RecEvent, doubles) == 96, "RecEvent.doubles");

typedef int32_t (*RecorderCountFn)(void);
typedef int32_t (*RecorderGetFn)(int32_t, RecEvent*);

/* Drops the log (objects and ids stay). */
void RecorderClear(void);
/* Number of events logged since the last clear. */
int32_t RecorderEventCount(void);
/* Copies event i into *ev; 0 when i is out of range, else 1. */
int32_t RecorderGetEvent(int32_t i, RecEvent* ev);
/* Number of objects created in this process. */
int32_t RecorderObjectCount(void);
/* Id of an object made by this library, -1 for anything else. */
int32_t RecorderIdOf(const void* obj);
/* Status that Output of the object returns from now on. */
void RecorderSetStatus(int32_t obj, int32_t status);
/* Logging on (1, the default) or off (0); objects still count their outputs. */
void RecorderSetLogging(int32_t on);

#ifdef __cplusplus
}
#endif

#endif
