// skyrook.utils.GeoFrames: geodetic, ECEF and local NED conversions and body-axis rotations.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>

#include "geo/GeoFrames.h"
#include "skyrook_py.h"

namespace py = pybind11;
namespace geo = skyrook::geo;
using skyrook::py_common::as_real;
using skyrook::py_common::as_vec3;
using skyrook::py_common::first3;
using skyrook::py_common::to_array;
using skyrook::py_common::to_tuple;

namespace {

// Copies the core's 3x3 matrix into a newly allocated numpy array, so the result shares no memory
// with m and the caller may change it freely.
py::array_t<double> matrix_array(const geo::Mat3& m) {
    py::array_t<double> r({3, 3});
    // The number of dimensions is checked once here; the element writes that follow have no bounds
    // check, so both loops must stay within 0 to 2.
    auto w = r.mutable_unchecked<2>();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) w(i, j) = m[i][j];
    return r;
}

// R @ vec (or R.T @ vec): three-element vectors go through the core, anything else through
// numpy's matmul so that shapes and errors are numpy's own.
py::object rotate(py::object vec, double yaw, double pitch, double roll, bool inverse) {
    // An empty result from as_vec3 is not an error: it sends the input on to the matmul path
    // below.
    if (auto v = as_vec3(vec)) {
        return to_array(inverse ? geo::body_to_ned_RVK(*v, yaw, pitch, roll)
                                : geo::ned_to_body_RVK(*v, yaw, pitch, roll));
    }
    py::object np = py::module_::import("numpy");
    py::object R = matrix_array(geo::earth_to_body_matrix(yaw, pitch, roll));
    // A rotation matrix is orthogonal, so its transpose is its inverse and no matrix inversion is
    // needed.
    if (inverse) R = R.attr("T");
    // A 3xN array is rotated column by column, while an Nx3 array with N other than 3 makes matmul
    // raise ValueError.
    return np.attr("matmul")(R, vec);
}

// Returns the angle between two vectors in degrees. The core is used only when both inputs are
// numpy arrays and both convert to three elements; otherwise the inputs' own dot methods do the
// work, so a plain list fails with AttributeError.
py::object angle_2vec(py::object vec1, py::object vec2) {
    py::object np = py::module_::import("numpy");
    if (py::isinstance<py::array>(vec1) && py::isinstance<py::array>(vec2)) {
        auto v1 = as_vec3(vec1), v2 = as_vec3(vec2);
        if (v1 && v2) {
            const double r = geo::angle_2vec(*v1, *v2);
            if (std::isnan(r)) {
                // The core's NaN carries no Python warning, so one is issued here. A negative
                // return means the warning filters turned it into an exception; that Python error
                // is already set and must be thrown for pybind11 to pass it on.
                if (PyErr_WarnEx(PyExc_RuntimeWarning, "invalid value encountered in arccos", 1) < 0)
                    throw py::error_already_set();
            }
            // Wrapped as a numpy scalar so that callers do not get a plain Python float from this
            // path.
            return np.attr("float64")(r);
        }
    }
    // General numpy path: the vectors' own dot products.
    py::object l_1 = np.attr("sqrt")(vec1.attr("dot")(vec1));
    py::object l_2 = np.attr("sqrt")(vec2.attr("dot")(vec2));
    py::object dian = vec1.attr("dot")(vec2);
    // For (1, 0) and (1, 1) the lengths are 1 and about 1.414 and the dot product is 1, so the
    // cosine is about 0.707 and the result 45 degrees.
    py::object cos_ = dian / (l_1 * l_2);
    return np.attr("rad2deg")(np.attr("arccos")(cos_));
}

}  // namespace

SKYROOK_MODULE(GeoFrames, m) {
    // Makes a missing numpy fail when the module is imported; the later imports inside the helpers
    // then find it already loaded.
    py::module_::import("numpy");
    m.doc() = "Geodetic (WGS-84), ECEF and local North-East-Down conversions; body-axis rotations.";

    // Exposed as a Python int, unlike b and f, which are floats.
    m.attr("a") = py::int_(6378137);
    m.attr("b") = py::float_(geo::b);
    m.attr("f") = py::float_(geo::f);

    // Parameters are taken as py::object here and in the bindings below, so as_real decides which
    // numbers are accepted, not pybind11's own double conversion.
    m.def(
        "wgs84ToEcef",
        [](py::object lat, py::object lon, py::object h) {
            return to_tuple(geo::wgs84ToEcef(as_real(lat), as_real(lon), as_real(h)));
        },
        py::arg("lat"), py::arg("lon"), py::arg("h"));
    m.def(
        "ecefToNed",
        [](py::object x, py::object y, py::object z, py::object lat, py::object lng,
           py::object height) {
            return to_tuple(geo::ecefToNed(as_real(x), as_real(y), as_real(z), as_real(lat),
                                           as_real(lng), as_real(height)));
        },
        py::arg("x"), py::arg("y"), py::arg("z"), py::arg("lat"), py::arg("lng"),
        py::arg("height"));
    m.def(
        "enu_to_ecef",
        [](py::object xEast, py::object yNorth, py::object zUp, py::object lat0, py::object lon0,
           py::object h0) {
            return to_tuple(geo::enu_to_ecef(as_real(xEast), as_real(yNorth), as_real(zUp),
                                             as_real(lat0), as_real(lon0), as_real(h0)));
        },
        py::arg("xEast"), py::arg("yNorth"), py::arg("zUp"), py::arg("lat0"), py::arg("lon0"),
        py::arg("h0"));
    m.def(
        "ecef_to_geodetic",
        [](py::object x, py::object y, py::object z) {
            return to_tuple(geo::ecef_to_geodetic(as_real(x), as_real(y), as_real(z)));
        },
        py::arg("x"), py::arg("y"), py::arg("z"));
    m.def(
        "wgs84ToNED",
        [](py::object lat, py::object lon, py::object h, py::object lat0, py::object lon0,
           py::object h0) {
            // The point comes first and the local origin second; swapping the two triples still
            // compiles. Defaults for the origin are stored once, when the module is set up.
            return to_tuple(geo::wgs84ToNED(as_real(lat), as_real(lon), as_real(h), as_real(lat0),
                                            as_real(lon0), as_real(h0)));
        },
        py::arg("lat"), py::arg("lon"), py::arg("h"), py::arg("lat0") = geo::kOriginLat,
        py::arg("lon0") = geo::kOriginLon, py::arg("h0") = py::int_(0));
    m.def(
        "ned_to_wgs84",
        [](py::object ned_vec, py::object lat0, py::object lon0, py::object h0) {
            // Read in its own statement, so ned_vec is unpacked before any of the origin values
            // are converted.
            const auto v = first3(ned_vec);
            return to_tuple(geo::ned_to_wgs84(v, as_real(lat0), as_real(lon0), as_real(h0)));
        },
        py::arg("ned_vec"), py::arg("lat0") = geo::kOriginLat, py::arg("lon0") = geo::kOriginLon,
        py::arg("h0") = py::int_(0));

    // Angles go roll, pitch, yaw here, but yaw, pitch, roll in the two RVK bindings, so positional
    // calls cannot be carried over from one to the other.
    m.def(
        "euler2vector",
        [](py::object roll, py::object pitch, py::object yaw) {
            return to_array(geo::euler2vector(as_real(roll), as_real(pitch), as_real(yaw)));
        },
        py::arg("roll") = py::int_(0), py::arg("pitch") = py::int_(0), py::arg("yaw") = py::int_(0));
    m.def("angle_2vec", &angle_2vec, py::arg("vec1"), py::arg("vec2"));
    m.def(
        "ned_to_body",
        [](py::object delta_pitch, py::object delta_yaw, py::object roll, py::object pitch,
           py::object yaw) {
            const auto r = geo::ned_to_body(as_real(delta_pitch), as_real(delta_yaw),
                                            as_real(roll), as_real(pitch), as_real(yaw));
            // Builds a two-element tuple by hand from the first two values of the core's result.
            return py::make_tuple(r[0], r[1]);
        },
        py::arg("delta_pitch"), py::arg("delta_yaw"), py::arg("roll"), py::arg("pitch"),
        py::arg("yaw"));
    m.def(
        "ned_to_body_RVK",
        [](py::object vec, py::object yaw, py::object pitch, py::object roll) {
            // vec is passed on unconverted because rotate picks its path from the object itself.
            return rotate(vec, as_real(yaw), as_real(pitch), as_real(roll), false);
        },
        py::arg("vec"), py::arg("yaw"), py::arg("pitch"), py::arg("roll"));
    m.def(
        "body_to_ned_RVK",
        [](py::object vec, py::object yaw, py::object pitch, py::object roll) {
            // Pass the same angles as for ned_to_body_RVK, not negated ones; the true flag selects
            // the inverse rotation.
            return rotate(vec, as_real(yaw), as_real(pitch), as_real(roll), true);
        },
        py::arg("vec"), py::arg("yaw"), py::arg("pitch"), py::arg("roll"));
}
