#include "missile_aero.h"

#include <cmath>

#include "missile_params.h"

namespace missile {

// First index i >= 1 whose breakpoint exceeds x gives the segment (i - 1, i); otherwise the last
// segment (this also catches a non-number x).
Seg find_segment(double x, const double* bp, int n) {
    int i = n - 2;
    for (int k = 1; k < n; ++k)
        if (bp[k] > x) {
            i = k - 1;
            break;
        }
    return Seg{i, (x - bp[i]) / (bp[i + 1] - bp[i])};
}

double interp_at(const double* table, int na, const Seg& m, const Seg& a) {
    const double* lo = table + m.i * na;
    const double* hi = table + (m.i + 1) * na;
    const double r_lo = lo[a.i] + (lo[a.i + 1] - lo[a.i]) * a.f;
    const double r_hi = hi[a.i] + (hi[a.i + 1] - hi[a.i]) * a.f;
    return r_lo + (r_hi - r_lo) * m.f;
}

double interp_table(double mach, double angle, const double* angles, int na,
                    const double* machs, int nm, const double* table) {
    return interp_at(table, na, find_segment(mach, machs, nm), find_segment(angle, angles, na));
}

static inline double line(double x, double x0, double y0, double x1, double y1) {
    return y0 + (y1 - y0) * ((x - x0) / (x1 - x0));
}

double interp_mach(double mach, const double* c, const double* b) {
    if (mach <= b[0]) return c[0] * mach / b[0];
    if (mach <= b[1]) return line(mach, b[0], c[0], b[1], c[1]);
    if (mach <= b[2]) return line(mach, b[1], c[1], b[2], c[2]);
    if (mach <= b[3]) return line(mach, b[2], c[2], b[3], c[3]);
    return 0.0;
}

double control_effectiveness(double mach, const double* c, const double* b) {
    if (mach <= b[1]) return line(mach, b[0], c[0], b[1], c[1]);
    if (mach <= b[2]) return line(mach, b[1], c[1], b[2], c[2]);
    return line(mach, b[2], c[2], b[3], c[3]);
}

Air standard_atmosphere(double h) {
    if (!(h >= 0.0 && h <= kAtmosphereTop)) return Air{0.0, 0.0, 0.0};
    const double z = kEarthRadiusGeopot * h / (kEarthRadiusGeopot + h);
    double w, t, rho;
    if (h <= kLayerTop[0]) {
        w = 1 - z / 44330.8;
        t = 288.15 * w;
        rho = kRho0 * std::pow(w, 4.2559);
    } else if (h <= kLayerTop[1]) {
        w = std::exp((14964.7 - z) / 6341.6);
        t = 216.65;
        rho = kRho0 * 0.15898 * w;
    } else if (h <= kLayerTop[2]) {
        w = 1 + (z - 24902.1) / 221552;
        t = 221.552 * w;
        rho = kRho0 * 0.032722 * std::pow(w, -35.1629);
    } else if (h <= kLayerTop[3]) {
        w = 1 + (z - 39749.9) / 89410.7;
        t = 250.35 * w;
        rho = kRho0 * 0.0032618 * std::pow(w, -13.2011);
    } else if (h <= kLayerTop[4]) {
        w = std::exp((48625.2 - z) / 7922.3);
        t = 270.65;
        rho = kRho0 * 0.0009492 * w;
    } else if (h <= kLayerTop[5]) {
        w = 1 - (z - 59439) / 88221.8;
        t = 247.021 * w;
        rho = kRho0 * 0.0002528 * std::pow(w, 11.2011);
    } else if (h <= kLayerTop[6]) {
        w = 1 - (z - 78030.3) / 100295;
        t = 200.59 * w;
        rho = kRho0 * 0.000017632 * std::pow(w, 16.0816);
    } else {
        w = std::exp((87284.8 - z) / 5470);
        t = 186.87;
        rho = kRho0 * 3.6411e-6 * w;
    }
    return Air{rho, t, kSoundFactor * std::sqrt(t)};
}

}  // namespace missile
