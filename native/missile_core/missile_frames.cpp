/*
 * Builds the rotation matrices and earth conversions that carry vectors between the launch,
 * trajectory, velocity and body frames. The matrices take components from the old frame to the new
 * one, and the way back uses a general inverse. Positions go from degrees and metres to
 * earth-centred coordinates, then to north, up, east about an origin, and back again. Angles are
 * radians except for latitude and longitude at the interface. The functions keep no state, so an
 * Origin can be formed once and reused while its latitude and longitude hold.
 */
#include "missile_frames.h"

#include <cmath>

#include "missile_params.h"

namespace missile {

// The axes turn, not the vector, so the minus sign sits below the diagonal. In the same way rot_z
// of 90 degrees takes (1, 0, 0) to (0, -1, 0).
Mat3 rot_x(double a) {
    const double c = std::cos(a), s = std::sin(a);
    Mat3 m;
    m << 1, 0, 0,
         0, c, s,
         0, -s, c;
    return m;
}

// Here the minus sign is in the upper right, the reverse of the x and z matrices. It makes
// positive yaw turn the x axis towards -z, which is west.
Mat3 rot_y(double a) {
    const double c = std::cos(a), s = std::sin(a);
    Mat3 m;
    m << c, 0, -s,
         0, 1, 0,
         s, 0, c;
    return m;
}

Mat3 rot_z(double a) {
    const double c = std::cos(a), s = std::sin(a);
    Mat3 m;
    m << c, s, 0,
         -s, c, 0,
         0, 0, 1;
    return m;
}

// The product of the three rotations is written out. Each row is a body axis in launch components,
// and post_step() recovers the angles from these elements, so a sign changed here must change
// there too.
Mat3 launch_body_matrix(double theta, double psi, double gamma) {
    const double ct = std::cos(theta), st = std::sin(theta);
    const double cp = std::cos(psi), sp = std::sin(psi);
    const double cg = std::cos(gamma), sg = std::sin(gamma);
    Mat3 m;
    m << ct * cp, st, -ct * sp,
         sp * sg - st * cp * cg, ct * cg, cp * sg + st * sp * cg,
         sp * cg + st * cp * sg, -ct * sg, cp * cg - st * sp * sg;
    return m;
}

// This equals launch_body_matrix() with gamma = 0.
Mat3 launch_path_matrix(double theta_t, double psi_t) {
    const double ct = std::cos(theta_t), st = std::sin(theta_t);
    const double cp = std::cos(psi_t), sp = std::sin(psi_t);
    Mat3 m;
    m << ct * cp, st, -ct * sp,
         -st * cp, ct, st * sp,
         sp, 0, cp;
    return m;
}

// With beta = 0, a pure lift L becomes (L sin(alpha), L cos(alpha), 0) in body axes, so part of it
// points forward.
Mat3 velocity_body_matrix(double alpha, double beta) {
    const double ca = std::cos(alpha), sa = std::sin(alpha);
    const double cb = std::cos(beta), sb = std::sin(beta);
    Mat3 m;
    m << ca * cb, sa, -ca * sb,
         -sa * cb, ca, sa * sb,
         sb, 0, cb;
    return m;
}

// Half angles must match the convention of dcm_from_quat(). For theta = 90 degrees and no yaw or
// roll, q0 and q3 are both about 0.7071, and 2 * q0 * q3 gives 1, the sine of theta.
Quat quat_from_euler(double theta, double psi, double gamma) {
    const double ch = std::cos(theta / 2), sh = std::sin(theta / 2);
    const double cp = std::cos(psi / 2), sp = std::sin(psi / 2);
    const double cg = std::cos(gamma / 2), sg = std::sin(gamma / 2);
    return Quat{ch * cp * cg - sh * sp * sg, ch * cp * sg + sh * sp * cg,
                ch * sp * cg + sh * cp * sg, sh * cp * cg - ch * sp * sg};
}

static inline double clip_unit(double x) { return x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x); }

Mat3 dcm_from_quat(double q0, double q1, double q2, double q3) {
    Mat3 d;
    // The elements are quadratic in the quaternion, so a norm of 1.001 scales the unclipped ones
    // by about 1.002. The transpose is then not the inverse.
    d(0, 0) = q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3;
    d(0, 1) = clip_unit(2 * (q1 * q2 + q0 * q3));
    d(0, 2) = 2 * (q1 * q3 - q0 * q2);
    d(1, 0) = clip_unit(2 * (q1 * q2 - q0 * q3));
    d(1, 1) = q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3;
    d(1, 2) = 2 * (q2 * q3 + q0 * q1);
    d(2, 0) = 2 * (q0 * q2 + q1 * q3);
    d(2, 1) = 2 * (q2 * q3 - q0 * q1);
    d(2, 2) = clip_unit(q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3);
    return d;
}

// Later lines see components already divided, so the order affects the result. It suits input that
// is nearly unit: (3, 4, 0, 0) gives 0.6 and then 4 / sqrt(16.36), about 0.989, a norm near 1.16.
// An all-zero quaternion yields non-numbers.
void renormalise_sequential(double& q0, double& q1, double& q2, double& q3) {
    q0 = q0 / std::sqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
    q1 = q1 / std::sqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
    q2 = q2 / std::sqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
    q3 = q3 / std::sqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
}

Vec3 launch_to_body(double theta, double psi, double gamma, const Vec3& v) {
    return launch_body_matrix(theta, psi, gamma) * v;
}

Vec3 body_to_launch(const Mat3& d, const Vec3& v) {
    return d.inverse() * v;
}

void path_to_body(const Mat3& c, double theta_t, double psi_t, double& ay, double& az) {
    // Both inputs are consumed here before the pair is overwritten. The x component of the result
    // is dropped.
    const Vec3 p = launch_path_matrix(theta_t, psi_t).inverse() * Vec3(0.0, ay, az);
    const Vec3 b = c * p;
    ay = b(1);
    az = b(2);
}

void path_to_body(double theta, double psi, double gamma, double theta_t, double psi_t,
                  double& ay, double& az) {
    path_to_body(launch_body_matrix(theta, psi, gamma), theta_t, psi_t, ay, az);
}

void body_to_velocity(double alpha, double beta, double& ay, double& az) {
    const Vec3 v = velocity_body_matrix(alpha, beta).inverse() * Vec3(0.0, ay, az);
    ay = v(1);
    az = v(2);
}

Vec3 velocity_to_body(double alpha, double beta, double drag, double lift, double side) {
    return velocity_body_matrix(alpha, beta) * Vec3(-drag, lift, side);
}

Origin make_origin(double lat0, double lon0, double h0) {
    const double pi = kPi;
    const double phi0 = pi * lat0 / 180, lam0 = pi * lon0 / 180;
    Origin o;
    o.sphi0 = std::sin(phi0);
    o.cphi0 = std::cos(phi0);
    o.slam0 = std::sin(lam0);
    o.clam0 = std::cos(lam0);
    // The radius grows from kWgsA at the equator towards the poles, as the ellipsoid is flattened.
    // It uses latitude alone; h0 enters in the coordinates below.
    o.n0 = kWgsA / std::sqrt(1 - kWgsE2 * (o.sphi0 * o.sphi0));
    o.x0 = (o.n0 + h0) * o.cphi0 * o.clam0;
    o.y0 = (o.n0 + h0) * o.cphi0 * o.slam0;
    o.z0 = (o.n0 * kWgsOneMinusE2 + h0) * o.sphi0;
    return o;
}

Vec3 geodetic_to_launch_frame(double lat, double lon, double h, const Origin& o) {
    const double pi = kPi;
    const double phi = pi * lat / 180, lam = pi * lon / 180;
    const double sphi = std::sin(phi), cphi = std::cos(phi);
    const double slam = std::sin(lam), clam = std::cos(lam);
    const double n = kWgsA / std::sqrt(1 - kWgsE2 * (sphi * sphi));
    const double x = (n + h) * cphi * clam, y = (n + h) * cphi * slam;
    const double z = (n * kWgsOneMinusE2 + h) * sphi;
    const double dx = x - o.x0, dy = y - o.y0, dz = z - o.z0;
    // The earth-centred difference is projected on the origin's north, up and east directions. At
    // latitude 0 and longitude 0 these are simply dz, dx and dy.
    const double north = -o.sphi0 * o.clam0 * dx - o.sphi0 * o.slam0 * dy + o.cphi0 * dz;
    const double up = o.cphi0 * o.clam0 * dx + o.cphi0 * o.slam0 * dy + o.sphi0 * dz;
    const double east = -o.slam0 * dx + o.clam0 * dy;
    return Vec3(north, up, east);
}

Vec3 geodetic_to_launch_frame(double lat, double lon, double h, double lat0, double lon0,
                              double h0) {
    return geodetic_to_launch_frame(lat, lon, h, make_origin(lat0, lon0, h0));
}

Vec3 launch_frame_to_ecef(double x, double y, double z, const Origin& o) {
    // The reverse of that projection, with the origin rebuilt from n0 instead of x0, y0, z0. An
    // origin made with h0 = 500 would therefore give points 500 m too low.
    const double X = (o.cphi0 * y - o.sphi0 * x) * o.clam0 - o.slam0 * z + o.n0 * o.cphi0 * o.clam0;
    const double Y = (o.cphi0 * y - o.sphi0 * x) * o.slam0 + o.clam0 * z + o.n0 * o.cphi0 * o.slam0;
    const double Z = o.cphi0 * x + o.sphi0 * y + o.n0 * kWgsOneMinusE2 * o.sphi0;
    return Vec3(X, Y, Z);
}

Vec3 launch_frame_to_ecef(double x, double y, double z, double lat0, double lon0) {
    return launch_frame_to_ecef(x, y, z, make_origin(lat0, lon0, 0.0));
}

Vec3 ecef_to_lonlat(double X, double Y, double Z) {
    const double pi = kPi;
    const double a = kWgsA, b = kWgsB;
    const double e = std::sqrt(1 - kWgsBoverA * kWgsBoverA);
    const double e2 = e * e;
    const double ep = e * kWgsAoverB;
    const double r = std::sqrt(X * X + Y * Y);
    const double F = 54 * b * b * Z * Z;
    const double G = r * r + (1 - e2) * Z * Z - e2 * (a * a - b * b);
    // The closed form needs no iteration, but it divides by powers of G, so it is meant for points
    // well away from the earth's centre. On the equator Z = 0 makes F and c zero, s = 1 and P = 0,
    // leaving simple expressions for r0 and the height.
    const double c = e2 * e2 * F * r * r / (G * G * G);
    const double s = std::cbrt(1 + c + std::sqrt(c * c + 2 * c));
    const double P = F / (3 * (s + 1 / s + 1) * (s + 1 / s + 1) * G * G);
    const double Q = std::sqrt(1 + 2 * e2 * e2 * P);
    const double r0 = -P * e2 * r / (1 + Q) +
                      std::sqrt(kWgsHalfA2 * (1 + 1 / Q) - P * (1 - e2) * Z * Z / (Q * (1 + Q)) -
                                P * r * r / 2);
    const double U = std::sqrt((r - e2 * r0) * (r - e2 * r0) + Z * Z);
    const double V = std::sqrt((r - e2 * r0) * (r - e2 * r0) + (1 - e2) * Z * Z);
    const double z0 = b * b * Z / (a * V);
    const double height = U * (1 - b * b / (a * V));
    // On the polar axis r is 0 and the division gives a signed infinity for nonzero Z, so atan
    // returns plus or minus 90 degrees.
    const double lat = std::atan((Z + ep * ep * z0) / r);
    double lon;
    if (X == 0.0 && Y == 0.0) {
        lon = 0.0;  // on the polar axis the longitude is undefined: report 0, not NaN
    } else {
        lon = std::atan(Y / X);
        // atan covers only half the circle, so points with negative X are shifted by half a turn.
        // X = -1, Y = 1 gives -45 + 180 = 135 degrees, and Y = -1 gives 45 - 180 = -135.
        if (X < 0) lon = (Y >= 0) ? lon + pi : lon - pi;
    }
    return Vec3(lon * 180 / pi, lat * 180 / pi, height);
}

}  // namespace missile
