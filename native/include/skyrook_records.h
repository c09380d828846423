/* The fixed-layout records that cross between the host side and the native libraries.
 *
 * Little-endian, natural alignment, no packing; a new record is all zero bytes. Field names are
 * used letter for letter (including fLongitudeinalLoad, fLongitudianlVelocity,
 * fAtmosphereTempreture, dSpeedBreakPosDeg and fNumberofFuel): the Python face, the observation
 * keys and the record files all read them by these names.
 *
 * This header is plain C so that every native library and the core share one definition; the
 * layout checks at the end hold the sizes and offsets fixed. */
#ifndef SKYROOK_RECORDS_H
#define SKYROOK_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include <stdbool.h>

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

/* The pool records: fighters_max_num members back to back. */
typedef struct MultiInitMsg {
    InitMsg initData_0;
    InitMsg initData_1;
    InitMsg initData_2;
    InitMsg initData_3;
    InitMsg initData_4;
    InitMsg initData_5;
    InitMsg initData_6;
    InitMsg initData_7;
    InitMsg initData_8;
    InitMsg initData_9;
} MultiInitMsg;

typedef struct MultiOutMsg {
    OutMsg outData_0;
    OutMsg outData_1;
    OutMsg outData_2;
    OutMsg outData_3;
    OutMsg outData_4;
    OutMsg outData_5;
    OutMsg outData_6;
    OutMsg outData_7;
    OutMsg outData_8;
    OutMsg outData_9;
} MultiOutMsg;

typedef struct MultiErrorMsg {
    bool outerr_0;
    bool outerr_1;
    bool outerr_2;
    bool outerr_3;
    bool outerr_4;
    bool outerr_5;
    bool outerr_6;
    bool outerr_7;
    bool outerr_8;
    bool outerr_9;
} MultiErrorMsg;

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

/* ---- layout checks ---- */
SKYROOK_STATIC_ASSERT(sizeof(InitMsg) == 64, "InitMsg is 64 bytes");
SKYROOK_STATIC_ASSERT(sizeof(OutMsg) == 416, "OutMsg is 416 bytes");
SKYROOK_STATIC_ASSERT(sizeof(MultiInitMsg) == 640, "MultiInitMsg is 640 bytes");
SKYROOK_STATIC_ASSERT(sizeof(MultiOutMsg) == 4160, "MultiOutMsg is 4160 bytes");
SKYROOK_STATIC_ASSERT(sizeof(MultiErrorMsg) == 10, "MultiErrorMsg is 10 bytes");
SKYROOK_STATIC_ASSERT(sizeof(MissileInitial) == 24, "MissileInitial is 24 bytes");
SKYROOK_STATIC_ASSERT(sizeof(MissileDataIn) == 120, "MissileDataIn is 120 bytes");
SKYROOK_STATIC_ASSERT(sizeof(MissileDataOut) == 176, "MissileDataOut is 176 bytes");

SKYROOK_STATIC_ASSERT(offsetof(InitMsg, iMediumRangeAAM) == 0, "InitMsg.iMediumRangeAAM");
SKYROOK_STATIC_ASSERT(offsetof(InitMsg, iShortRangeAAM) == 4, "InitMsg.iShortRangeAAM");
SKYROOK_STATIC_ASSERT(offsetof(InitMsg, fFuelContentKg) == 8, "InitMsg.fFuelContentKg");
SKYROOK_STATIC_ASSERT(offsetof(InitMsg, fAltitude) == 16, "InitMsg.fAltitude");
SKYROOK_STATIC_ASSERT(offsetof(InitMsg, fMach) == 24, "InitMsg.fMach");
SKYROOK_STATIC_ASSERT(offsetof(InitMsg, fStep) == 32, "InitMsg.fStep");
SKYROOK_STATIC_ASSERT(offsetof(InitMsg, fLongitude) == 40, "InitMsg.fLongitude");
SKYROOK_STATIC_ASSERT(offsetof(InitMsg, fLatitude) == 48, "InitMsg.fLatitude");
SKYROOK_STATIC_ASSERT(offsetof(InitMsg, Orientation) == 56, "InitMsg.Orientation");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fNormalAcceleration) == 0, "OutMsg.fNormalAcceleration");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fLateralAcceleration) == 8, "OutMsg.fLateralAcceleration");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fLongitudinalAcceleration) == 16, "OutMsg.fLongitudinalAcceleration");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fNorthAcceleration) == 24, "OutMsg.fNorthAcceleration");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fEastAcceleration) == 32, "OutMsg.fEastAcceleration");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fVerticalAcceleration) == 40, "OutMsg.fVerticalAcceleration");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fRollRate) == 48, "OutMsg.fRollRate");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fPitchRate) == 56, "OutMsg.fPitchRate");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fYawRate) == 64, "OutMsg.fYawRate");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fRollAcceleration) == 72, "OutMsg.fRollAcceleration");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fPitchAcceleration) == 80, "OutMsg.fPitchAcceleration");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fYawAcceleration) == 88, "OutMsg.fYawAcceleration");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fNormalLoad) == 96, "OutMsg.fNormalLoad");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fLateralLoad) == 104, "OutMsg.fLateralLoad");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fLongitudeinalLoad) == 112, "OutMsg.fLongitudeinalLoad");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fNorthVelocity) == 120, "OutMsg.fNorthVelocity");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fEastVelocity) == 128, "OutMsg.fEastVelocity");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fVerticalVelocity) == 136, "OutMsg.fVerticalVelocity");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fNormalVelocity) == 144, "OutMsg.fNormalVelocity");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fLateralVelocity) == 152, "OutMsg.fLateralVelocity");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fLongitudianlVelocity) == 160, "OutMsg.fLongitudianlVelocity");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fLongitude) == 168, "OutMsg.fLongitude");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fLatitude) == 176, "OutMsg.fLatitude");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fAltitude) == 184, "OutMsg.fAltitude");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fRollAngle) == 192, "OutMsg.fRollAngle");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fPitchAngle) == 200, "OutMsg.fPitchAngle");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fYawAngle) == 208, "OutMsg.fYawAngle");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fAttackAngle) == 216, "OutMsg.fAttackAngle");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fSideslipAngle) == 224, "OutMsg.fSideslipAngle");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fTrueAirSpeed) == 232, "OutMsg.fTrueAirSpeed");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fIndicatedAirSpeed) == 240, "OutMsg.fIndicatedAirSpeed");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fGroundSpeed) == 248, "OutMsg.fGroundSpeed");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fPathPitchAngle) == 256, "OutMsg.fPathPitchAngle");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fPathYawAngle) == 264, "OutMsg.fPathYawAngle");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fNumberofFuel) == 272, "OutMsg.fNumberofFuel");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fFuelConsumptionRate) == 280, "OutMsg.fFuelConsumptionRate");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fMachNumber) == 288, "OutMsg.fMachNumber");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fAtmosphereTempreture) == 296, "OutMsg.fAtmosphereTempreture");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fTotalPressure) == 304, "OutMsg.fTotalPressure");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fStaticPressure) == 312, "OutMsg.fStaticPressure");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fImpactPressure) == 320, "OutMsg.fImpactPressure");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fAtmosphereDensity) == 328, "OutMsg.fAtmosphereDensity");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fThrust) == 336, "OutMsg.fThrust");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fThrottle) == 344, "OutMsg.fThrottle");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, fMass) == 352, "OutMsg.fMass");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, dLeftElevatorPositionDeg) == 360, "OutMsg.dLeftElevatorPositionDeg");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, dRightElevatorPositionDeg) == 368, "OutMsg.dRightElevatorPositionDeg");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, dLeftAileronPositionDeg) == 376, "OutMsg.dLeftAileronPositionDeg");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, dRightAileronPositionDeg) == 384, "OutMsg.dRightAileronPositionDeg");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, dRudderPositionDeg) == 392, "OutMsg.dRudderPositionDeg");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, dLEFlapPositionDeg) == 400, "OutMsg.dLEFlapPositionDeg");
SKYROOK_STATIC_ASSERT(offsetof(OutMsg, dSpeedBreakPosDeg) == 408, "OutMsg.dSpeedBreakPosDeg");
SKYROOK_STATIC_ASSERT(offsetof(MultiInitMsg, initData_0) == 0, "MultiInitMsg.initData_0");
SKYROOK_STATIC_ASSERT(offsetof(MultiOutMsg, outData_0) == 0, "MultiOutMsg.outData_0");
SKYROOK_STATIC_ASSERT(offsetof(MultiErrorMsg, outerr_0) == 0, "MultiErrorMsg.outerr_0");
SKYROOK_STATIC_ASSERT(offsetof(MultiInitMsg, initData_1) == 64, "MultiInitMsg.initData_1");
SKYROOK_STATIC_ASSERT(offsetof(MultiOutMsg, outData_1) == 416, "MultiOutMsg.outData_1");
SKYROOK_STATIC_ASSERT(offsetof(MultiErrorMsg, outerr_1) == 1, "MultiErrorMsg.outerr_1");
SKYROOK_STATIC_ASSERT(offsetof(MultiInitMsg, initData_2) == 128, "MultiInitMsg.initData_2");
SKYROOK_STATIC_ASSERT(offsetof(MultiOutMsg, outData_2) == 832, "MultiOutMsg.outData_2");
SKYROOK_STATIC_ASSERT(offsetof(MultiErrorMsg, outerr_2) == 2, "MultiErrorMsg.outerr_2");
SKYROOK_STATIC_ASSERT(offsetof(MultiInitMsg, initData_3) == 192, "MultiInitMsg.initData_3");
SKYROOK_STATIC_ASSERT(offsetof(MultiOutMsg, outData_3) == 1248, "MultiOutMsg.outData_3");
SKYROOK_STATIC_ASSERT(offsetof(MultiErrorMsg, outerr_3) == 3, "MultiErrorMsg.outerr_3");
SKYROOK_STATIC_ASSERT(offsetof(MultiInitMsg, initData_4) == 256, "MultiInitMsg.initData_4");
SKYROOK_STATIC_ASSERT(offsetof(MultiOutMsg, outData_4) == 1664, "MultiOutMsg.outData_4");
SKYROOK_STATIC_ASSERT(offsetof(MultiErrorMsg, outerr_4) == 4, "MultiErrorMsg.outerr_4");
SKYROOK_STATIC_ASSERT(offsetof(MultiInitMsg, initData_5) == 320, "MultiInitMsg.initData_5");
SKYROOK_STATIC_ASSERT(offsetof(MultiOutMsg, outData_5) == 2080, "MultiOutMsg.outData_5");
SKYROOK_STATIC_ASSERT(offsetof(MultiErrorMsg, outerr_5) == 5, "MultiErrorMsg.outerr_5");
SKYROOK_STATIC_ASSERT(offsetof(MultiInitMsg, initData_6) == 384, "MultiInitMsg.initData_6");
SKYROOK_STATIC_ASSERT(offsetof(MultiOutMsg, outData_6) == 2496, "MultiOutMsg.outData_6");
SKYROOK_STATIC_ASSERT(offsetof(MultiErrorMsg, outerr_6) == 6, "MultiErrorMsg.outerr_6");
SKYROOK_STATIC_ASSERT(offsetof(MultiInitMsg, initData_7) == 448, "MultiInitMsg.initData_7");
SKYROOK_STATIC_ASSERT(offsetof(MultiOutMsg, outData_7) == 2912, "MultiOutMsg.outData_7");
SKYROOK_STATIC_ASSERT(offsetof(MultiErrorMsg, outerr_7) == 7, "MultiErrorMsg.outerr_7");
SKYROOK_STATIC_ASSERT(offsetof(MultiInitMsg, initData_8) == 512, "MultiInitMsg.initData_8");
SKYROOK_STATIC_ASSERT(offsetof(MultiOutMsg, outData_8) == 3328, "MultiOutMsg.outData_8");
SKYROOK_STATIC_ASSERT(offsetof(MultiErrorMsg, outerr_8) == 8, "MultiErrorMsg.outerr_8");
SKYROOK_STATIC_ASSERT(offsetof(MultiInitMsg, initData_9) == 576, "MultiInitMsg.initData_9");
SKYROOK_STATIC_ASSERT(offsetof(MultiOutMsg, outData_9) == 3744, "MultiOutMsg.outData_9");
SKYROOK_STATIC_ASSERT(offsetof(MultiErrorMsg, outerr_9) == 9, "MultiErrorMsg.outerr_9");
SKYROOK_STATIC_ASSERT(offsetof(MissileInitial, step_length) == 0, "MissileInitial.step_length");
SKYROOK_STATIC_ASSERT(offsetof(MissileInitial, k_pn) == 8, "MissileInitial.k_pn");
SKYROOK_STATIC_ASSERT(offsetof(MissileInitial, missile_mode) == 16, "MissileInitial.missile_mode");
SKYROOK_STATIC_ASSERT(offsetof(MissileInitial, index) == 20, "MissileInitial.index");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataIn, fighter_LLA) == 0, "MissileDataIn.fighter_LLA");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataIn, fighter_v) == 24, "MissileDataIn.fighter_v");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataIn, fighter_angle) == 48, "MissileDataIn.fighter_angle");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataIn, fighter_tra_angle) == 72, "MissileDataIn.fighter_tra_angle");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataIn, target_LLA) == 88, "MissileDataIn.target_LLA");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataIn, launch_num) == 112, "MissileDataIn.launch_num");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataIn, hit_label) == 116, "MissileDataIn.hit_label");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, M_LONGITUDE) == 0, "MissileDataOut.M_LONGITUDE");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, M_LATITUDE) == 8, "MissileDataOut.M_LATITUDE");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, M_ALTITUDE) == 16, "MissileDataOut.M_ALTITUDE");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, M_PITCH) == 24, "MissileDataOut.M_PITCH");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, M_ROLL) == 32, "MissileDataOut.M_ROLL");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, M_YAW) == 40, "MissileDataOut.M_YAW");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, M_PATHPITCH) == 48, "MissileDataOut.M_PATHPITCH");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, M_PATHYAW) == 56, "MissileDataOut.M_PATHYAW");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, M_VX) == 64, "MissileDataOut.M_VX");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, M_VY) == 72, "MissileDataOut.M_VY");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, M_VZ) == 80, "MissileDataOut.M_VZ");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, M_V_GROUND) == 88, "MissileDataOut.M_V_GROUND");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, M_MA) == 96, "MissileDataOut.M_MA");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, M_MASS) == 104, "MissileDataOut.M_MASS");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, LATERAL_LOAD) == 112, "MissileDataOut.LATERAL_LOAD");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, TIME_FIRE) == 120, "MissileDataOut.TIME_FIRE");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, DOT_LOS_PITCH) == 128, "MissileDataOut.DOT_LOS_PITCH");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, DOT_LOS_YAW) == 136, "MissileDataOut.DOT_LOS_YAW");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, DISTANCE) == 144, "MissileDataOut.DISTANCE");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, MISSILE_TYPE) == 152, "MissileDataOut.MISSILE_TYPE");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, M_STATE) == 160, "MissileDataOut.M_STATE");
SKYROOK_STATIC_ASSERT(offsetof(MissileDataOut, INDEX) == 168, "MissileDataOut.INDEX");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SKYROOK_RECORDS_H */
