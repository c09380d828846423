// skyrook._native: the host-side layer over the package's native libraries (src/native/) for
// Python callers that drive the native models directly (the examples, the tests): the fighter
// pool and the missile adapter, opened once per process from the package folder. A missing
// library is an OSError and a missing entry an AttributeError, each naming it.
//
// The records are the package's own (skyrook.basic.MsgCodec); the per-fighter arrays are numpy
// arrays of the pool's element types with at least as many members as the fighter count asks
// for (IndexError otherwise); a missile object is an opaque handle that only this module makes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <string>

#include "native/FighterPool.h"
#include "native/MissileLib.h"
#include "skyrook_py.h"

namespace py = pybind11;
using skyrook::FighterPool;
using skyrook::MissileLib;

namespace {

// The members of the per-fighter arrays that a call with fighter count n reads: the pool reads
// none for n <= 0 and refuses counts above the pool records.
int members_read(int32_t n) { return std::clamp<int32_t>(n, 0, SKYROOK_FIGHTERS_MAX_NUM); }

template <typename T>
const T* array_of(const py::array& a, int32_t n, const char* what) {
    if (!py::isinstance<py::array_t<T>>(a) || a.ndim() != 1 || !(a.flags() & py::array::c_style))
        throw skyrook::TypeError(std::string(what) + " must be a contiguous one-dimensional numpy array of " +
                             py::str(py::dtype::of<T>()).cast<std::string>());
    if (a.shape(0) < members_read(n))
        throw skyrook::IndexError(std::string(what) + " holds " + std::to_string(a.shape(0)) +
                              " members, fewer than the " + std::to_string(members_read(n)) +
                              " fighters of the call");
    return static_cast<const T*>(a.data());
}

// A missile object of the adapter: never freed, like every missile object of the system.
struct MissileHandle {
    void* ptr;
};

}  // namespace

SKYROOK_MODULE(_native, m) {
    m.doc() = "The host-side layer over the package's native libraries.";
    py::module_::import("skyrook.basic.MsgCodec");

    py::class_<FighterPool>(m, "FighterPool", "The fighter pool library, opened once per process.")
        .def_static("open", &FighterPool::open, py::arg("lib_name"),
                    py::return_value_policy::reference)
        .def_property_readonly("name", &FighterPool::name)
        .def_property_readonly("path", &FighterPool::path)
        .def("__repr__",
             [](const FighterPool& p) {
                 return "<FighterPool " + std::string(py::repr(py::str(p.path()))) + ">";
             })
        .def("make_fighter", &FighterPool::make_fighter)
        .def("MultiInit", [](const FighterPool& p, int32_t n,
                             const MultiInitMsg& rec) { p.MultiInit(n, &rec); })
        .def("MultiOutput",
             [](const FighterPool& p, int32_t n, MultiOutMsg& rec) { p.MultiOutput(n, &rec); })
        .def("Update",
             [](const FighterPool& p, int32_t n, int32_t steps, MultiOutMsg& out,
                MultiErrorMsg& err, const py::array& alive, const py::array& base,
                const py::array& lon, const py::array& lat, const py::array& thrust,
                const py::array& c1, const py::array& c2, const py::array& c3,
                const py::array& c4) {
                 p.Update(n, steps, &out, &err, array_of<uint8_t>(alive, n, "alive"),
                          array_of<int32_t>(base, n, "base_mode"),
                          array_of<int32_t>(lon, n, "lon_mode"),
                          array_of<int32_t>(lat, n, "lat_mode"),
                          array_of<int32_t>(thrust, n, "thrust_mode"),
                          array_of<double>(c1, n, "cmd1"), array_of<double>(c2, n, "cmd2"),
                          array_of<double>(c3, n, "cmd3"), array_of<double>(c4, n, "cmd4"));
             })
        .def("GunLockWho",
             [](const FighterPool& p, int32_t own, int32_t unused, int32_t n,
                const MultiOutMsg& out, const py::array& alive) {
                 return p.GunLockWho(own, unused, n, &out.outData_0,
                                     array_of<uint8_t>(alive, n, "alive"));
             })
        .def("isGunLock", &FighterPool::isGunLock)
        .def("angle", &FighterPool::angle)
        .def("wgs84ToNED", [](const FighterPool& p, double lat, double lon, double alt,
                              double olat, double olon, double oalt) {
            const NedVector v = p.wgs84ToNED(lat, lon, alt, olat, olon, oalt);
            return py::make_tuple(v.north, v.east, v.down);
        });

    py::class_<MissileHandle>(m, "MissileHandle", "A missile object of the adapter.");

    py::class_<MissileLib>(m, "MissileLib", "The missile adapter library, opened once per process.")
        .def_static("instance", &MissileLib::instance, py::return_value_policy::reference)
        .def_static("open", &MissileLib::open, py::arg("lib_name"),
                    py::return_value_policy::reference)
        .def_property_readonly("name", &MissileLib::name)
        .def_property_readonly("path", &MissileLib::path)
        .def("create_ptr", [](const MissileLib& l) { return MissileHandle{l.create_ptr()}; })
        .def("INITIALIZE", [](const MissileLib& l, const MissileHandle& h,
                              const MissileInitial& rec) { return l.INITIALIZE(h.ptr, rec); })
        .def("UPDATE", [](const MissileLib& l, const MissileHandle& h, const MissileDataIn& in,
                          const MissileDataOut& out) { return l.UPDATE(h.ptr, in, out); });
}
