/* The fixed-layout records that cross between the host side and the native libraries.
 *
 * Little-endian, natural alignment, no packing; a new record is all zero bytes. Field names are
 * used letter for letter (including fLongitudeinalLoad, fLongitudianlVelocity,
 * fAtmosphereTempreture, dSpeedBreakPosDeg and fNumberofFuel): the Python face, the observation
 * keys and the record files all read them by these names.
 *
 * This header is plain C so that every native library and the core share one definition; the
 * layout checks at the end hold the sizes and offsets fixed. The field lists that drive those
 * checks and the bindings' field tables are in skyrook_record_fields.h. */
#ifndef SKYROOK_RECORDS_H
#define SKYROOK_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>

#include "skyrook_record_fields.h"

#ifdef __cplusplus
extern "C" {
#define SKYROOK_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define SKYROOK_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* Number of per-aircraft members of the pool records (ScenarioCfg.fighters_max_num). */
#define SKYROOK_FIGHTERS_MAX_NUM 10
/* Number of flight-model objects in the fighter pool of WingBank. */
#define SKYROOK_POOL_SIZE 100

/* Initial conditions of one aircraft for the flight model (64 bytes). */
typedef struct InitMsg {
    int32_t iMediumRangeAAM;   /* medium-range missiles carried */
    int32_t iShortRangeAAM;    /* short-range missiles carried */
    double fFuelContentKg;     /* initial fuel, kg */
    double fAltitude;          /* initial altitude, m */
    double fMach;              /* initial Mach number */
    double fStep;              /* integration step of the flight model, s */
    double fLongitude;         /* initial longitude, degrees */
    double fLatitude;          /* initial latitude, degrees */
    double Orientation;        /* initial heading, degrees */
} InitMsg;

/* Flight state of one aircraft as the flight model reports it (52 doubles, 416 bytes).
 * Angles in degrees, rates in deg/s, NED components north/east/down. */
typedef struct OutMsg {
    double fNormalAcceleration;
    double fLateralAcceleration;
    double fLongitudinalAcceleration;
    double fNorthAcceleration;
    double fEastAcceleration;
    double fVerticalAcceleration;
    double fRollRate;
    double fPitchRate;
    double fYawRate;
    double fRollAcceleration;
    double fPitchAcceleration;
    double fYawAcceleration;
    double fNormalLoad;
    double fLateralLoad;
    double fLongitudeinalLoad;
    double fNorthVelocity;
    double fEastVelocity;
    double fVerticalVelocity;
    double fNormalVelocity;
    double fLateralVelocity;
    double fLongitudianlVelocity;
    double fLongitude;
    double fLatitude;
    double fAltitude;
    double fRollAngle;
    double fPitchAngle;
    double fYawAngle;
    double fAttackAngle;
    double fSideslipAngle;
    double fTrueAirSpeed;
    double fIndicatedAirSpeed;
    double fGroundSpeed;
    double fPathPitchAngle;
    double fPathYawAngle;
    double fNumberofFuel;
    double fFuelConsumptionRate;
    double fMachNumber;
    double fAtmosphereTempreture;
    double fTotalPressure;
    double fStaticPressure;
    double fImpactPressure;
    double fAtmosphereDensity;
    double fThrust;
    double fThrottle;
    double fMass;
    double dLeftElevatorPositionDeg;
    double dRightElevatorPositionDeg;
    double dLeftAileronPositionDeg;
    double dRightAileronPositionDeg;
    double dRudderPositionDeg;
    double dLEFlapPositionDeg;
    double dSpeedBreakPosDeg;
} OutMsg;

/* The pool records: fighters_max_num members back to back, one for each index of
 * SKYROOK_POOL_MEMBERS (initData_0 to initData_9 and so on). */
#define SKYROOK_INIT_MEMBER(i) InitMsg initData_##i;
#define SKYROOK_OUT_MEMBER(i) OutMsg outData_##i;
#define SKYROOK_ERR_MEMBER(i) bool outerr_##i;
typedef struct MultiInitMsg {
    SKYROOK_POOL_MEMBERS(SKYROOK_INIT_MEMBER)
} MultiInitMsg;

typedef struct MultiOutMsg {
    SKYROOK_POOL_MEMBERS(SKYROOK_OUT_MEMBER)
} MultiOutMsg;

typedef struct MultiErrorMsg {
    SKYROOK_POOL_MEMBERS(SKYROOK_ERR_MEMBER)
} MultiErrorMsg;
#undef SKYROOK_INIT_MEMBER
#undef SKYROOK_OUT_MEMBER
#undef SKYROOK_ERR_MEMBER

/* Set-up of one native missile object (24 bytes). */
typedef struct MissileInitial {
    double step_length;   /* time covered by one UPDATE call, s (a multiple of 0.005) */
    double k_pn;          /* proportional-navigation gain */
    int32_t missile_mode; /* 1 short-range, 2 medium-range */
    int32_t index;        /* place in the medium-range rack (not read by the model) */
} MissileInitial;

/* Input of one missile step (120 bytes). */
typedef struct MissileDataIn {
    double fighter_LLA[3];       /* launcher longitude (deg), latitude (deg), altitude (m) */
    double fighter_v[3];         /* launcher velocity north, up, east, m/s */
    double fighter_angle[3];     /* launcher pitch, -yaw, roll, rad */
    double fighter_tra_angle[2]; /* launcher path pitch, path yaw, rad */
    double target_LLA[3];        /* aim point longitude (deg), latitude (deg), altitude (m) */
    int32_t launch_num;          /* 0 on the rail, 1 once launched */
    int32_t hit_label;           /* 1 once the host has scored the hit */
} MissileDataIn;

/* Output of one missile step (176 bytes: 21 doubles, one int32, 4 bytes of padding). */
typedef struct MissileDataOut {
    double M_LONGITUDE;   /* degrees */
    double M_LATITUDE;    /* degrees */
    double M_ALTITUDE;    /* m, height in the launch frame */
    double M_PITCH;       /* rad */
    double M_ROLL;        /* rad */
    double M_YAW;         /* rad, positive from north towards west */
    double M_PATHPITCH;   /* rad */
    double M_PATHYAW;     /* rad */
    double M_VX;          /* north, m/s */
    double M_VY;          /* up, m/s */
    double M_VZ;          /* east, m/s */
    double M_V_GROUND;    /* speed, m/s */
    double M_MA;          /* Mach number */
    double M_MASS;        /* kg */
    double LATERAL_LOAD;
    double TIME_FIRE;     /* time since launch, s */
    double DOT_LOS_PITCH; /* rad/s */
    double DOT_LOS_YAW;   /* rad/s */
    double DISTANCE;      /* to the aim point, m */
    double MISSILE_TYPE;  /* 1 or 2 */
    double M_STATE;       /* 0 rail, 1 flight, 2 hit, 4 lost */
    int32_t INDEX;        /* passed through unchanged */
} MissileDataOut;

/* ---- layout checks, from the field lists of skyrook_record_fields.h ---- */
/* Each record: its size, every field at its offset, and the fields filling it but for the
 * trailing padding (a field missing from its list leaves a gap). */
#define SKYROOK_CHECK_OFFSET(R, f, off) \
    SKYROOK_STATIC_ASSERT(offsetof(R, f) == (off), #R "." #f " is at byte " #off);
#define SKYROOK_ADD_FIELD_SIZE(R, f, off) +sizeof(((R*)0)->f)
#define SKYROOK_CHECK_RECORD(R, size, pad)                                                   \
    SKYROOK_STATIC_ASSERT(sizeof(R) == (size), #R " is " #size " bytes");                    \
    SKYROOK_FIELDS_OF(R, SKYROOK_CHECK_OFFSET)                                               \
    SKYROOK_STATIC_ASSERT(0 SKYROOK_FIELDS_OF(R, SKYROOK_ADD_FIELD_SIZE) + (pad) == (size), \
                          "the fields of " #R " fill it but for " #pad " bytes of padding");
SKYROOK_FIELD_RECORDS(SKYROOK_CHECK_RECORD)
#undef SKYROOK_CHECK_RECORD
#undef SKYROOK_ADD_FIELD_SIZE
#undef SKYROOK_CHECK_OFFSET

/* The pool records: SKYROOK_FIGHTERS_MAX_NUM members back to back with the stride of their
 * type. */
#define SKYROOK_COUNT_MEMBER(i) +1
SKYROOK_STATIC_ASSERT(0 SKYROOK_POOL_MEMBERS(SKYROOK_COUNT_MEMBER) == SKYROOK_FIGHTERS_MAX_NUM,
                      "one pool member index for each of the fighters_max_num fighters");
#undef SKYROOK_COUNT_MEMBER
SKYROOK_STATIC_ASSERT(sizeof(MultiInitMsg) == 640, "MultiInitMsg is 640 bytes");
SKYROOK_STATIC_ASSERT(sizeof(MultiOutMsg) == 4160, "MultiOutMsg is 4160 bytes");
SKYROOK_STATIC_ASSERT(sizeof(MultiErrorMsg) == 10, "MultiErrorMsg is 10 bytes");
#define SKYROOK_CHECK_MEMBER(i)                                                             \
    SKYROOK_STATIC_ASSERT(offsetof(MultiInitMsg, initData_##i) == (i) * sizeof(InitMsg),   \
                          "MultiInitMsg.initData_" #i);                                    \
    SKYROOK_STATIC_ASSERT(offsetof(MultiOutMsg, outData_##i) == (i) * sizeof(OutMsg),      \
                          "MultiOutMsg.outData_" #i);                                      \
    SKYROOK_STATIC_ASSERT(offsetof(MultiErrorMsg, outerr_##i) == (i), "MultiErrorMsg.outerr_" #i);
SKYROOK_POOL_MEMBERS(SKYROOK_CHECK_MEMBER)
#undef SKYROOK_CHECK_MEMBER

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SKYROOK_RECORDS_H */
