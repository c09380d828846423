// skyrook.utils.trace_book: the per-round flight-record writer TraceBook (ACMI, ZUV and CSV
// files). The environment calls the writers in C++; this module binds them for a run script.
// The file attributes are absent (AttributeError) until their writer opens its first file.
#include <pybind11/pybind11.h>

#include "env/combat_arena.h"
#include "flightrec/trace_book.h"
#include "skyrook_py.h"

namespace py = pybind11;
using namespace skyrook;

namespace {

// The row writer bound to the CSV file: its dialect and its file.
struct CsvRowWriter {
    std::shared_ptr<RecordFile> file;
};

const std::shared_ptr<RecordFile>& present(const std::shared_ptr<RecordFile>& f, const char* name) {
    if (!f) throw skyrook::AttributeError(std::string("'TraceBook' object has no attribute '") + name + "'");
    return f;
}

}  // namespace

SKYROOK_MODULE(trace_book, m) {
    m.doc() = "Per-round flight records: ACMI, ZUV and CSV files in a dated directory.";
    py::module_ cfg = py::module_::import("skyrook.ScenarioCfg");
    m.attr("num_blue") = cfg.attr("num_blue");

    py::class_<RecordFile, std::shared_ptr<RecordFile>>(m, "RecordFile")
        .def_readonly("name", &RecordFile::name)
        .def_property_readonly("closed", &RecordFile::closed)
        .def("__repr__", [](const RecordFile& f) {
            return "<RecordFile name=" + std::string(py::repr(py::str(f.name))) +
                   (f.closed() ? " closed>" : ">");
        });

    py::class_<CsvRowWriter>(m, "CsvRowWriter")
        .def_property_readonly("delimiter", [](const CsvRowWriter&) { return ","; })
        .def_property_readonly("lineterminator", [](const CsvRowWriter&) { return "\r\n"; })
        .def_readonly("file", &CsvRowWriter::file);

    py::class_<TraceBook>(m, "TraceBook")
        .def(py::init([](std::shared_ptr<InitialData> d) {
                 if (!d) throw skyrook::TypeError("TraceBook() needs an InitialData object, not None");
                 return std::make_unique<TraceBook>(std::move(d));
             }),
             py::arg("data_initial"), py::keep_alive<1, 2>())
        .def_readonly("initial_data", &TraceBook::initial_data)
        .def_readonly("file_dir", &TraceBook::file_dir)
        .def_property_readonly("acmi_obj",
                               [](const TraceBook& t) { return present(t.acmi_obj, "acmi_obj"); })
        .def_property_readonly("acmi_obj_Z",
                               [](const TraceBook& t) { return present(t.acmi_obj_Z, "acmi_obj_Z"); })
        .def_property_readonly(
            "csv_obj_state", [](const TraceBook& t) { return present(t.csv_obj_state, "csv_obj_state"); })
        .def_property_readonly("csv_state_writer",
                               [](const TraceBook& t) {
                                   return CsvRowWriter{present(t.csv_obj_state, "csv_state_writer")};
                               })
        .def("record_tacview", &TraceBook::record_tacview, py::arg("env"))
        .def("record_ZUV", &TraceBook::record_ZUV, py::arg("env"))
        .def("record_csv", &TraceBook::record_csv, py::arg("env"));

    // Open files are closed at interpreter exit whoever still holds the writer.
    py::module_::import("atexit").attr("register")(py::cpp_function([] { TraceBook::close_all(); }));
}
