/* The field lists of the fixed-layout records of skyrook_records.h: one list per record, in
 * the record's order, each entry X(record, field, byte offset): SKYROOK_FIELDS_OF(InitMsg, X)
 * and so on.
 *
 * These lists are the one place that names the fields outside the struct definitions: they
 * drive the layout checks at the end of skyrook_records.h (every offset, and that the fields
 * fill the record but for its trailing padding) and the field tables of the Python bindings. A
 * field added to a struct and not here fails the layout checks; one named here and not in the
 * struct fails to compile. tests/python/native_records.py keeps an independent copy, read from
 * outside, on purpose.
 *
 * The pool records (MultiInitMsg, MultiOutMsg, MultiErrorMsg) are SKYROOK_FIGHTERS_MAX_NUM
 * members of one record type, named by a prefix and the member's index:
 * SKYROOK_POOL_MEMBERS(X) gives X(index) for each of them. */
#ifndef SKYROOK_RECORD_FIELDS_H
#define SKYROOK_RECORD_FIELDS_H

#define SKYROOK_FIELDS_InitMsg(X) \
    X(InitMsg, iMediumRangeAAM, 0) \
    X(InitMsg, iShortRangeAAM, 4) \
    X(InitMsg, fFuelContentKg, 8) \
    X(InitMsg, fAltitude, 16) \
    X(InitMsg, fMach, 24) \
    X(InitMsg, fStep, 32) \
    X(InitMsg, fLongitude, 40) \
    X(InitMsg, fLatitude, 48) \
    X(InitMsg, Orientation, 56)

#define SKYROOK_FIELDS_OutMsg(X) \
    X(OutMsg, fNormalAcceleration, 0) \
    X(OutMsg, fLateralAcceleration, 8) \
    X(OutMsg, fLongitudinalAcceleration, 16) \
    X(OutMsg, fNorthAcceleration, 24) \
    X(OutMsg, fEastAcceleration, 32) \
    X(OutMsg, fVerticalAcceleration, 40) \
    X(OutMsg, fRollRate, 48) \
    X(OutMsg, fPitchRate, 56) \
    X(OutMsg, fYawRate, 64) \
    X(OutMsg, fRollAcceleration, 72) \
    X(OutMsg, fPitchAcceleration, 80) \
    X(OutMsg, fYawAcceleration, 88) \
    X(OutMsg, fNormalLoad, 96) \
    X(OutMsg, fLateralLoad, 104) \
    X(OutMsg, fLongitudeinalLoad, 112) \
    X(OutMsg, fNorthVelocity, 120) \
    X(OutMsg, fEastVelocity, 128) \
    X(OutMsg, fVerticalVelocity, 136) \
    X(OutMsg, fNormalVelocity, 144) \
    X(OutMsg, fLateralVelocity, 152) \
    X(OutMsg, fLongitudianlVelocity, 160) \
    X(OutMsg, fLongitude, 168) \
    X(OutMsg, fLatitude, 176) \
    X(OutMsg, fAltitude, 184) \
    X(OutMsg, fRollAngle, 192) \
    X(OutMsg, fPitchAngle, 200) \
    X(OutMsg, fYawAngle, 208) \
    X(OutMsg, fAttackAngle, 216) \
    X(OutMsg, fSideslipAngle, 224) \
    X(OutMsg, fTrueAirSpeed, 232) \
    X(OutMsg, fIndicatedAirSpeed, 240) \
    X(OutMsg, fGroundSpeed, 248) \
    X(OutMsg, fPathPitchAngle, 256) \
    X(OutMsg, fPathYawAngle, 264) \
    X(OutMsg, fNumberofFuel, 272) \
    X(OutMsg, fFuelConsumptionRate, 280) \
    X(OutMsg, fMachNumber, 288) \
    X(OutMsg, fAtmosphereTempreture, 296) \
    X(OutMsg, fTotalPressure, 304) \
    X(OutMsg, fStaticPressure, 312) \
    X(OutMsg, fImpactPressure, 320) \
    X(OutMsg, fAtmosphereDensity, 328) \
    X(OutMsg, fThrust, 336) \
    X(OutMsg, fThrottle, 344) \
    X(OutMsg, fMass, 352) \
    X(OutMsg, dLeftElevatorPositionDeg, 360) \
    X(OutMsg, dRightElevatorPositionDeg, 368) \
    X(OutMsg, dLeftAileronPositionDeg, 376) \
    X(OutMsg, dRightAileronPositionDeg, 384) \
    X(OutMsg, dRudderPositionDeg, 392) \
    X(OutMsg, dLEFlapPositionDeg, 400) \
    X(OutMsg, dSpeedBreakPosDeg, 408)

#define SKYROOK_FIELDS_MissileInitial(X) \
    X(MissileInitial, step_length, 0) \
    X(MissileInitial, k_pn, 8) \
    X(MissileInitial, missile_mode, 16) \
    X(MissileInitial, index, 20)

#define SKYROOK_FIELDS_MissileDataIn(X) \
    X(MissileDataIn, fighter_LLA, 0) \
    X(MissileDataIn, fighter_v, 24) \
    X(MissileDataIn, fighter_angle, 48) \
    X(MissileDataIn, fighter_tra_angle, 72) \
    X(MissileDataIn, target_LLA, 88) \
    X(MissileDataIn, launch_num, 112) \
    X(MissileDataIn, hit_label, 116)

#define SKYROOK_FIELDS_MissileDataOut(X) \
    X(MissileDataOut, M_LONGITUDE, 0) \
    X(MissileDataOut, M_LATITUDE, 8) \
    X(MissileDataOut, M_ALTITUDE, 16) \
    X(MissileDataOut, M_PITCH, 24) \
    X(MissileDataOut, M_ROLL, 32) \
    X(MissileDataOut, M_YAW, 40) \
    X(MissileDataOut, M_PATHPITCH, 48) \
    X(MissileDataOut, M_PATHYAW, 56) \
    X(MissileDataOut, M_VX, 64) \
    X(MissileDataOut, M_VY, 72) \
    X(MissileDataOut, M_VZ, 80) \
    X(MissileDataOut, M_V_GROUND, 88) \
    X(MissileDataOut, M_MA, 96) \
    X(MissileDataOut, M_MASS, 104) \
    X(MissileDataOut, LATERAL_LOAD, 112) \
    X(MissileDataOut, TIME_FIRE, 120) \
    X(MissileDataOut, DOT_LOS_PITCH, 128) \
    X(MissileDataOut, DOT_LOS_YAW, 136) \
    X(MissileDataOut, DISTANCE, 144) \
    X(MissileDataOut, MISSILE_TYPE, 152) \
    X(MissileDataOut, M_STATE, 160) \
    X(MissileDataOut, INDEX, 168)

/* The field list of record R. */
#define SKYROOK_FIELDS_OF(R, X) SKYROOK_FIELDS_##R(X)

/* X(record, size in bytes, bytes of padding after the last field): the records with a field
 * list. */
#define SKYROOK_FIELD_RECORDS(X) \
    X(InitMsg, 64, 0) \
    X(OutMsg, 416, 0) \
    X(MissileInitial, 24, 0) \
    X(MissileDataIn, 120, 0) \
    X(MissileDataOut, 176, 4)

/* The member indices of the pool records; their count is SKYROOK_FIGHTERS_MAX_NUM. */
#define SKYROOK_POOL_MEMBERS(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9)

#endif /* SKYROOK_RECORD_FIELDS_H */
