// Table look-ups and the standard atmosphere of the missile model (pure functions).
#pragma once

namespace missile {

// Two-dimensional look-up, linear in angle and then in Mach, with linear extension beyond the
// grid in both directions (no clamping). `table` is row-major: nm rows (Mach) of na angles.
// A non-number Mach or angle finds no segment and uses the last one (never out of bounds).
double interp_table(double mach, double angle, const double* angles, int na,
                    const double* machs, int nm, const double* table);

// The segment of a breakpoint list that holds x (the first breakpoint above x closes it; at or
// beyond the last breakpoint, and for a non-number, the last segment) and x's fraction in it.
struct Seg {
    int i;     // lower breakpoint index
    double f;  // (x - bp[i]) / (bp[i + 1] - bp[i])
};
Seg find_segment(double x, const double* bp, int n);
// The table value of a (Mach, angle) pair of segments: interp_table with the segments found.
double interp_at(const double* table, int na, const Seg& m, const Seg& a);

// Four-point look-up over Mach: linear from zero up to the first breakpoint, linear between
// breakpoints, 0 above the last.
double interp_mach(double mach, const double* values, const double* machs);

// Control effectiveness: piecewise linear through the four points, both ends extended.
double control_effectiveness(double mach, const double* values, const double* machs);

struct Air {
    double rho;    // kg/m^3
    double temp;   // K
    double sound;  // m/s
};

// The layered standard atmosphere at geometric height h (m). Outside 0 to 91000 m everything
// is 0, as the table defines it.
Air standard_atmosphere(double h);

}  // namespace missile
