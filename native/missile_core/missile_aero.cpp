/*
 * Interpolates aerodynamic coefficients and derives air density, temperature and speed of sound
 * from altitude. Table look-ups turn Mach and angle into a segment and fraction each, then blend
 * the four surrounding entries; the four-point curves take Mach directly. Nothing is kept between
 * calls.
 */
#include "missile_aero.h"

#include <cmath>

#include "missile_params.h"

namespace missile {

// First index i >= 1 whose breakpoint exceeds x gives the segment (i - 1, i); otherwise the last
// segment (this also catches a non-number x).
Seg find_segment(double x, const double* bp, int n) {
    // Outside the breakpoints the end segments extrapolate: with breakpoints 1, 2, 4, x = 5 gives
    // i = 1 and fraction 1.5.
    int i = n - 2;
    for (int k = 1; k < n; ++k)
        if (bp[k] > x) {
            i = k - 1;
            break;
        }
    return Seg{i, (x - bp[i]) / (bp[i + 1] - bp[i])};
}

double interp_at(const double* table, int na, const Seg& m, const Seg& a) {
    // Rows run over Mach with na angle entries each, so na must match the table's row length.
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

// Below b[0] the curve runs straight to 0 at Mach 0; beyond b[3] it drops to 0.
double interp_mach(double mach, const double* c, const double* b) {
    if (mach <= b[0]) return c[0] * mach / b[0];
    if (mach <= b[1]) return line(mach, b[0], c[0], b[1], c[1]);
    if (mach <= b[2]) return line(mach, b[1], c[1], b[2], c[2]);
    if (mach <= b[3]) return line(mach, b[2], c[2], b[3], c[3]);
    return 0.0;
}

// Unlike interp_mach, this extends both end lines beyond the breakpoints.
double control_effectiveness(double mach, const double* c, const double* b) {
    if (mach <= b[1]) return line(mach, b[0], c[0], b[1], c[1]);
    if (mach <= b[2]) return line(mach, b[1], c[1], b[2], c[2]);
    return line(mach, b[2], c[2], b[3], c[3]);
}

Air standard_atmosphere(double h) {
    // Written negated so a non-number also returns zeros.
    if (!(h >= 0.0 && h <= kAtmosphereTop)) return Air{0.0, 0.0, 0.0};
    const double z = kEarthRadiusGeopot * h / (kEarthRadiusGeopot + h);
    // The layer is picked by h, but its profile is evaluated at the geopotential height z.
    const AtmosphereLayer* l = &kAtmosphereLayers[0];
    while (h > l->top) ++l;  // h <= the last top here
    double t, rho;
    if (l->isothermal) {
        const double w = std::exp((l->z0 - z) / l->scale);
        t = l->t0;
        rho = kRho0 * l->f * w;
    } else {
        const double w = 1 + (z - l->z0) / l->scale;
        t = l->t0 * w;
        rho = kRho0 * l->f * std::pow(w, l->n);
    }
    return Air{rho, t, kSoundFactor * std::sqrt(t)};
}

}  // namespace missile
