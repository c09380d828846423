// Frames of the missile model and the conversions between them.
//
// Launch frame: x north, y up, z east, origin on the WGS-84 ellipsoid under the point where the
// missile left the rail. Body frame: x to the nose, y up in the pitch plane, z to the right.
// Trajectory frame: x along the launch-frame velocity, y up in its vertical plane. Velocity
// frame: x along the velocity, placed against the body by the angle of attack and sideslip.
// Yaw and path yaw are positive from north towards west.
#pragma once

#include <Eigen/Core>
#include <Eigen/LU>

namespace missile {

using Mat3 = Eigen::Matrix3d;
using Vec3 = Eigen::Vector3d;

// Elementary rotations (components in the old frame -> components in the new one).
Mat3 rot_x(double a);
Mat3 rot_y(double a);
Mat3 rot_z(double a);

// Launch -> body: C(theta, psi, gamma) = Lx(gamma) Lz(theta) Ly(psi).
Mat3 launch_body_matrix(double theta, double psi, double gamma);
// Launch -> trajectory: L(theta_t, psi_t) = Lz(theta_t) Ly(psi_t).
Mat3 launch_path_matrix(double theta_t, double psi_t);
// Velocity -> body: B(alpha, beta) = Lz(alpha) Ly(beta).
Mat3 velocity_body_matrix(double alpha, double beta);

struct Quat { double q0, q1, q2, q3; };

// Quaternion (scalar first) of the attitude theta, psi, gamma.
Quat quat_from_euler(double theta, double psi, double gamma);
// Direction-cosine matrix of a quaternion (not normalised); D12, D21 and D33 are clipped to
// [-1, 1] as they are formed, the other six are not.
Mat3 dcm_from_quat(double q0, double q1, double q2, double q3);
// The sequential renormalisation of the integrator: each component is divided by the norm of
// the components as they stand at that moment (the result is close to, not exactly, unit).
void renormalise_sequential(double& q0, double& q1, double& q2, double& q3);

// C(theta, psi, gamma) v.
Vec3 launch_to_body(double theta, double psi, double gamma, const Vec3& v);
// D^-1 v with the general inverse (a dedicated 3x3 inverse, by cofactors): D need not be
// orthonormal. L and B are inverted the same way, not transposed.
Vec3 body_to_launch(const Mat3& d, const Vec3& v);
// y and z body components of C L^-1 (0, ay, az); the pair is overwritten.
void path_to_body(double theta, double psi, double gamma, double theta_t, double psi_t,
                  double& ay, double& az);
// Same with a launch -> body matrix already formed.
void path_to_body(const Mat3& c, double theta_t, double psi_t, double& ay, double& az);
// y and z components of B^-1 (0, ay, az); the pair is overwritten.
void body_to_velocity(double alpha, double beta, double& ay, double& az);
// B (-X, Y, Z): the aerodynamic force (drag, lift, side force) in body components.
Vec3 velocity_to_body(double alpha, double beta, double drag, double lift, double side);

// The terms of a launch-frame origin that the conversions use, formed once per origin.
struct Origin {
    double sphi0, cphi0, slam0, clam0;  // sines and cosines of its latitude and longitude
    double n0;                          // prime-vertical radius of curvature
    double x0, y0, z0;                  // earth-centred coordinates
};
Origin make_origin(double lat0, double lon0, double h0);
Vec3 geodetic_to_launch_frame(double lat, double lon, double h, const Origin& o);
Vec3 launch_frame_to_ecef(double x, double y, double z, const Origin& o);  // origin height 0

// (north, up, east) of a geodetic point (degrees, m) about an origin (degrees, m).
Vec3 geodetic_to_launch_frame(double lat, double lon, double h, double lat0, double lon0,
                              double h0);
// Earth-centred coordinates of a launch-frame point about the origin (lat0, lon0, height 0).
Vec3 launch_frame_to_ecef(double x, double y, double z, double lat0, double lon0);
// (longitude, latitude, height) of an earth-centred point (Heikkinen's closed form).
Vec3 ecef_to_lonlat(double x, double y, double z);

}  // namespace missile
