// The 1976 U.S. Standard Atmosphere (identical to the ICAO standard atmosphere up to 32 km),
// from 5 km below sea level to 86 km: temperature, pressure, density and speed of sound at a
// geometric altitude. Above 86 km and below -5 km the values of the limits are used, so every
// altitude gives finite, positive numbers.
//
// Source: NOAA/NASA/USAF, "U.S. Standard Atmosphere, 1976", NOAA-S/T 76-1562 (layer base
// altitudes, temperatures, lapse rates and base pressures below).
#pragma once

#include <cmath>

namespace aerocore {

struct Air {
    double temperature;  // K
    double pressure;     // Pa
    double density;      // kg/m^3
    double sound;        // m/s
};

inline constexpr double kG0 = 9.80665;          // standard gravity, m/s^2
inline constexpr double kRAir = 287.05287;      // specific gas constant of dry air, J/(kg K)
inline constexpr double kGamma = 1.4;           // ratio of specific heats
inline constexpr double kEarthRadiusStd = 6356766.0;  // radius for geopotential altitude, m
inline constexpr double kP0 = 101325.0;         // sea-level pressure, Pa
inline constexpr double kT0 = 288.15;           // sea-level temperature, K
inline constexpr double kRho0 = 1.225;          // sea-level density, kg/m^3
inline constexpr double kA0 = 340.294;          // sea-level speed of sound, m/s
// The troposphere: its temperature change with height (K/m', negative: it cools upwards) and
// the geopotential altitude of the tropopause, where the isothermal layer above begins.
inline constexpr double kTroposphereLapse = -0.0065;
inline constexpr double kTropopause = 11000.0;  // m'

// Density scale height -rho / (d rho / dh), m', of air at `temperature` in a layer whose
// temperature changes by `lapse` K/m' with height (0 in an isothermal layer).
inline double densityScaleHeight(double temperature, double lapse) {
    return temperature / (kG0 / kRAir + lapse);
}

inline Air standardAtmosphere(double geometric_altitude) {
    double z = geometric_altitude;
    if (!(z > -5000.0)) z = -5000.0;  // also catches NaN
    if (z > 86000.0) z = 86000.0;
    // Geopotential altitude, m'.
    const double h = kEarthRadiusStd * z / (kEarthRadiusStd + z);
    // Layers: base geopotential altitude, base temperature, lapse rate (K/m), base pressure.
    struct Layer {
        double hb, tb, lapse, pb;
    };
    static constexpr Layer kLayers[] = {
        {0.0, kT0, kTroposphereLapse, kP0},   {kTropopause, 216.65, 0.0, 22632.06},
        {20000.0, 216.65, 0.001, 5474.889},   {32000.0, 228.65, 0.0028, 868.0187},
        {47000.0, 270.65, 0.0, 110.9063},     {51000.0, 270.65, -0.0028, 66.93887},
        {71000.0, 214.65, -0.002, 3.956420},
    };
    int i = 0;
    for (int k = 6; k > 0; --k) {
        if (h >= kLayers[k].hb) {
            i = k;
            break;
        }
    }
    const Layer& L = kLayers[i];
    const double dh = h - L.hb;
    double t, p;
    if (L.lapse == 0.0) {
        t = L.tb;
        p = L.pb * std::exp(-kG0 * dh / (kRAir * L.tb));
    } else {
        t = L.tb + L.lapse * dh;
        p = L.pb * std::pow(t / L.tb, -kG0 / (kRAir * L.lapse));
    }
    Air air;
    air.temperature = t;
    air.pressure = p;
    air.density = p / (kRAir * t);
    air.sound = std::sqrt(kGamma * kRAir * t);
    return air;
}

// Impact pressure qc = p_total - p_static of a pitot tube at Mach m in static pressure p:
// isentropic compression below Mach 1, the Rayleigh pitot formula (normal shock) above.
inline double impactPressure(double p, double m) {
    if (m < 1.0) {
        const double k = 1.0 + 0.2 * m * m;
        return p * (k * k * k * std::sqrt(k) - 1.0);
    }
    const double m2 = m * m;
    const double d = 7.0 * m2 - 1.0;
    return p * (166.92158 * m2 * m2 * m2 * m / (d * d * std::sqrt(d)) - 1.0);
}

// Calibrated (indicated, without instrument error) airspeed from the impact pressure.
inline double calibratedAirspeed(double qc) {
    if (!(qc > 0.0)) return 0.0;
    const double r = qc / kP0 + 1.0;
    if (r < 1.8929) {  // below the speed of sound at sea level
        return kA0 * std::sqrt(5.0 * (std::pow(r, 2.0 / 7.0) - 1.0));
    }
    // Supersonic calibrated airspeed: the fixed point of the Rayleigh formula.
    double v = kA0 * std::sqrt(5.0 * (std::pow(r, 2.0 / 7.0) - 1.0));
    for (int it = 0; it < 8; ++it) {
        const double x = v / kA0;
        const double t = 1.0 - 1.0 / (7.0 * x * x);
        v = kA0 * 0.881284 * std::sqrt(r * t * t * std::sqrt(t));
    }
    return v;
}

}  // namespace aerocore
