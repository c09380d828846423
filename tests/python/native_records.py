"""The binary records as a ctypes caller declares them, for calling the native libraries'
exports directly (the layouts are also checked against the package's own records)."""
import ctypes
from ctypes import Structure, c_bool, c_double, c_float, c_int32, c_uint8

FIGHTERS_MAX_NUM = 10

INIT_FIELDS = ["fFuelContentKg", "fAltitude", "fMach", "fStep", "fLongitude", "fLatitude", "Orientation"]

OUT_FIELDS = (
    "fNormalAcceleration fLateralAcceleration fLongitudinalAcceleration fNorthAcceleration "
    "fEastAcceleration fVerticalAcceleration fRollRate fPitchRate fYawRate fRollAcceleration "
    "fPitchAcceleration fYawAcceleration fNormalLoad fLateralLoad fLongitudeinalLoad "
    "fNorthVelocity fEastVelocity fVerticalVelocity fNormalVelocity fLateralVelocity "
    "fLongitudianlVelocity fLongitude fLatitude fAltitude fRollAngle fPitchAngle fYawAngle "
    "fAttackAngle fSideslipAngle fTrueAirSpeed fIndicatedAirSpeed fGroundSpeed fPathPitchAngle "
    "fPathYawAngle fNumberofFuel fFuelConsumptionRate fMachNumber fAtmosphereTempreture "
    "fTotalPressure fStaticPressure fImpactPressure fAtmosphereDensity fThrust fThrottle fMass "
    "dLeftElevatorPositionDeg dRightElevatorPositionDeg dLeftAileronPositionDeg "
    "dRightAileronPositionDeg dRudderPositionDeg dLEFlapPositionDeg dSpeedBreakPosDeg").split()

MISSILE_OUT_DOUBLES = [
    "M_LONGITUDE", "M_LATITUDE", "M_ALTITUDE", "M_PITCH", "M_ROLL", "M_YAW", "M_PATHPITCH",
    "M_PATHYAW", "M_VX", "M_VY", "M_VZ", "M_V_GROUND", "M_MA", "M_MASS", "LATERAL_LOAD",
    "TIME_FIRE", "DOT_LOS_PITCH", "DOT_LOS_YAW", "DISTANCE", "MISSILE_TYPE", "M_STATE"]


class InitMsg(Structure):
    _fields_ = [("iMediumRangeAAM", c_int32), ("iShortRangeAAM", c_int32)] + [
        (n, c_double) for n in INIT_FIELDS]


class OutMsg(Structure):
    _fields_ = [(n, c_double) for n in OUT_FIELDS]


class MultiInitMsg(Structure):
    _fields_ = [("initData_%d" % i, InitMsg) for i in range(FIGHTERS_MAX_NUM)]


class MultiOutMsg(Structure):
    _fields_ = [("outData_%d" % i, OutMsg) for i in range(FIGHTERS_MAX_NUM)]


class MultiErrorMsg(Structure):
    _fields_ = [("outerr_%d" % i, c_bool) for i in range(FIGHTERS_MAX_NUM)]


class MixedCommand(Structure):
    _pack_ = 1
    _fields_ = [("lon_code", c_int32), ("lat_code", c_int32), ("thrust_code", c_int32)] + [
        (n, c_float) for n in ("altitude", "vertical_speed", "path_pitch", "pitch_rate",
                               "attack_angle", "load_factor", "heading", "roll_rate", "bank",
                               "track")
    ] + [("speed_kind", c_int32), ("speed", c_float), ("throttle", c_float), ("valid", c_uint8)]


class MissileInitial(Structure):
    _fields_ = [("step_length", c_double), ("k_pn", c_double), ("missile_mode", c_int32),
                ("index", c_int32)]


class MissileDataIn(Structure):
    _fields_ = [("fighter_LLA", c_double * 3), ("fighter_v", c_double * 3),
                ("fighter_angle", c_double * 3), ("fighter_tra_angle", c_double * 2),
                ("target_LLA", c_double * 3), ("launch_num", c_int32), ("hit_label", c_int32)]


class MissileDataOut(Structure):
    _fields_ = [(n, c_double) for n in MISSILE_OUT_DOUBLES] + [("INDEX", c_int32)]


assert ctypes.sizeof(InitMsg) == 64 and ctypes.sizeof(OutMsg) == 416
assert ctypes.sizeof(MixedCommand) == 65 and ctypes.sizeof(MissileDataOut) == 176
