// skyrook.ReadoutDeck: the command record FighterDataIn and the console read-outs.
//
// The read-outs print labelled lines for a person who watches a run. They work on any Python
// object: every value is found by following its attribute path afresh from the argument, all
// values of a line are gathered first, and only then is the line printed, whole, as a tuple
// through Python's own `print` (so `sys.stdout` may be replaced or captured, and the texts are
// Python's: a label's "\n" shows as backslash-n, reals print as their repr, None as "None").
// A formatted value is the text that Python's `%` makes of it ("%8.3f"), so a value that is not
// a number raises Python's TypeError. Nothing is caught: a failing item leaves the lines printed
// before it, never a part of its own line.
//
// No class of the system has the record shape these read-outs expect (see the README).
#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <vector>

#include "control_input.h"
#include "env/ReadoutDeck.h"
#include "skyrook_py.h"

namespace py = pybind11;
using namespace skyrook;

namespace {

// One item of a line: a label alone (path null), or a label and a value found at `path` from the
// line's root, printed plain (fmt null) or through a fixed-point format.
struct Item {
    // The members are filled in order, so {"|"} is a bare column mark and {"| 编号", "index"} a
    // value printed plain. The pointers are not owned; the tables below fill them with string
    // literals and the F constants, which last for the whole program.
    const char* label;
    const char* path = nullptr;
    // Read only once a path has been followed, so it means nothing on an item without one.
    const char* fmt = nullptr;
};

// Follows "a.b.c" or "a.b[k]" from `root`, one attribute at a time.
py::object follow(py::handle root, std::string_view path) {
    // Holds its own reference at each step. An attribute may be an object built on the spot by a
    // property, and then this is what keeps it alive until the next step has read from it.
    py::object cur = py::reinterpret_borrow<py::object>(root);
    std::string_view rest = path;
    while (!rest.empty()) {
        // For "state.ned_Pos[0]" the first pass cuts at 5 and reads `state`, leaving "ned_Pos[0]";
        // the second cuts at 7, reads `ned_Pos`, takes item 0 and leaves nothing, which ends the
        // loop.
        std::size_t cut = rest.find_first_of(".[");
        std::string_view name = rest.substr(0, cut);
        // The name is empty when the rest starts with a bracket, as after the first subscript of
        // "a[0][1]"; the item is then taken from the object already reached. The copy into a
        // string supplies the terminating null that a view cut out of the path lacks.
        if (!name.empty()) cur = cur.attr(std::string(name).c_str());
        if (cut == std::string_view::npos) break;
        if (rest[cut] == '[') {
            const std::size_t close = rest.find(']', cut);
            // The subscript is read as a decimal integer, so a path can index by number but not by
            // a text key.
            const long k = std::stol(std::string(rest.substr(cut + 1, close - cut - 1)));
            // This is Python's own `obj[k]`, so lists, tuples, arrays and any class with
            // `__getitem__` work alike. It returns a new reference, which is why the result is
            // stolen below and not borrowed.
            PyObject* v = PyObject_GetItem(cur.ptr(), py::int_(k).ptr());
            if (!v) throw py::error_already_set();
            cur = py::reinterpret_steal<py::object>(v);
            rest = rest.substr(close + 1);
            if (!rest.empty() && rest[0] == '.') rest = rest.substr(1);
        } else {
            rest = rest.substr(cut + 1);
        }
    }
    // An empty path gives back the root itself.
    return cur;
}

// The value is wrapped in a one-element tuple because `%` would otherwise spread a tuple value
// over several format fields. With "%8.3f", 12.5 becomes "  12.500", padded on the left to eight
// characters; a longer number is widened, not cut.
py::object formatted(const char* fmt, py::handle value) {
    PyObject* s = PyUnicode_Format(py::str(fmt).ptr(), py::make_tuple(value).ptr());
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(s);
}

// `print` is looked up at each call, so a replacement put into `builtins` during a run takes
// effect at once.
void print_object(py::handle obj) { py::module_::import("builtins").attr("print")(obj); }

void separator_line() { print_object(py::str(std::string(164, '_'))); }

// The string itself is passed here, not a tuple, so the newline is a real one: together with the
// one `print` adds, it leaves two empty lines.
void blank_gap() { print_object(py::str("\n")); }

// Gathers the items of one line from `root` (`prefix` put before every path) after the values
// already in `line`, then prints the line.
void gather_and_print(py::handle root, const std::vector<Item>& items, const char* prefix = "",
                      py::list line = py::list()) {
    // The default `line` is built anew for each call, unlike a Python default argument, so no
    // items carry over. A list handed in by the caller is shared, not copied, and grows here.
    for (const Item& it : items) {
        line.append(py::str(it.label));
        if (!it.path) continue;
        // The two texts are joined as they stand, so a non-empty prefix has to bring its own dot:
        // "selfdata." and "control_mode" give "selfdata.control_mode".
        const std::string path = std::string(prefix) + it.path;
        py::object v = follow(root, path);
        // Both kinds show as their repr inside the tuple: 1.5 through "%10.3f" appears as a
        // quoted, padded text, while a plain 1.5 appears without quotes.
        line.append(it.fmt ? formatted(it.fmt, v) : v);
    }
    print_object(py::tuple(line));
}

// The names give width and decimals. The formats with no decimals round: "%3.0f" turns 1.7 into "
// 2".
const char* const F8_3 = "%8.3f";
const char* const F3_0 = "%3.0f";
const char* const F10_3 = "%10.3f";
const char* const F10_5 = "%10.5f";
const char* const F10_0 = "%10.0f";
const char* const F5_0 = "%5.0f";
const char* const F10_1 = "%10.1f";

// ---- aircraft and missiles -----------------------------------------------------------------

const std::vector<Item> fighter_status = {
    {"| 编号", "index"},
    {"| 血量", "combat_data.bloods", F8_3},
    {"| 存活标志", "combat_data.survive_info"},
    {"| 导弹发射开关", "action.fire_missile", F3_0},
    {"| 剩余导弹", "missiles_left", F3_0},
    {"| 导弹发射计数", "missiles_count", F3_0},
    {"| 航炮开火开关", "action.fire_gun"},
    {"| 剩余子弹", "combat_data.left_bullet", F10_3},
    {"| 地速", "fc_data.fGroundSpeed", F10_5},
    {"| 马赫数", "fc_data.fMachNumber", F10_5},
    {"| 阵营", "side", F5_0},
    {"|"},
    {"\n| 北   ", "state.ned_Pos[0]", F10_5},
    {"| 东   ", "state.ned_Pos[1]", F10_5},
    {"| 地   ", "state.ned_Pos[2]", F10_5},
    {"| 滚转", "fc_data.fRollAngle", F10_5},
    {"| 俯仰角", "fc_data.fPitchAngle", F10_5},
    {"| 偏航角", "fc_data.fYawAngle", F10_5},
    {"| 剩余油量", "fc_data.fNumberofFuel", F10_5},
};

// No item here has a format, so a list or None prints as it is. Adding a format to one would make
// such a value raise TypeError.
const std::vector<Item> fighter_contacts = {
    {"| 火控雷达锁定目标", "target_index"},
    {"| 火控雷达扫描目标", "radar.radar_list"},
    {"| 5km内目标", "radar.visibility_list"},
    {"\n| 导弹告警数量", "radar.alert_missile"},
    {"| 导弹告警弹目俯仰角", "radar.alert_pitch"},
    {"| 导弹告警弹目方位角", "radar.alert_yaw"},
    {"| 飞机告警数量", "radar.alert_radar"},
    {"| 飞机告警弹目俯仰角", "radar.alert_radar_pitch"},
    {"| 飞机告警弹目方位角", "radar.alert_radar_yaw"},
};

// The root is a single missile, so `index` and `target_index` are the missile's own. Here
// `target_index` is formatted and must be a number, whereas the fighter's is printed plain.
const std::vector<Item> missile_line = {
    {"| 导弹编号", "index", F5_0},
    {"| 导弹状态", "state", F5_0},
    {"| 导弹当前跟踪目标", "target_index", F5_0},
    {"| 发射指令", "launch_num"},
    {"| 导弹位置北", "ned_Pos[0]", F10_1},
    {"| 导弹位置东", "ned_Pos[1]", F10_1},
    {"| 导弹位置地", "ned_Pos[2]", F10_1},
    {"| 导弹导引头可锁定目标", "target_list"},
};

// The opening mark depends on the fighter's own `index`, not on its place in a loop, so a call for
// fighter 3 alone starts with the gap. The mark is printed before the status is gathered and stays
// on the console if an item then fails.
void print_data_fighter(py::handle fighter) {
    py::object index = fighter.attr("index");
    // Compared with Python's `==`, so 0.0 and False count as zero too.
    if (index.equal(py::int_(0)))
        separator_line();
    else
        blank_gap();
    gather_and_print(fighter, fighter_status);
}

void print_data_fighter_radar(py::handle fighter) { gather_and_print(fighter, fighter_contacts); }

// Each missile gets a line of its own and an empty list prints nothing. If the second missile
// fails, the first one's line is already out.
void print_data_fighter_missile(py::handle fighter) {
    py::object missiles = fighter.attr("missiles");
    for (py::handle m : missiles) gather_and_print(m, missile_line);
}

// For each fighter the status comes first, because only that read-out prints the mark that opens
// the block; the contacts and missile lines follow without one.
void print_outdata_new(py::handle env) {
    py::object fighters = env.attr("world").attr("fighters");
    for (py::handle f : fighters) {
        print_data_fighter(f);
        print_data_fighter_radar(f);
        print_data_fighter_missile(f);
    }
}

// ---- observation records -------------------------------------------------------------------

const std::vector<Item> self_line = {
    {"| 控制模式", "control_mode"},
    {"| 剩余血量", "left_bloods", F10_3},
    {"| 剩余导弹", "left_missile"},
    {"| 剩余子弹", "left_bullet", F10_3},
    {"|"},
    {"\n| 北速度", "NorthVelocity", F10_5},
    {"| 东速度", "EastVelocity", F10_5},
    {"| 地速度", "VerticalVelocity", F10_0},
    {"| 北加速度", "NorthAcceleration", F10_5},
    {"| 东加速度", "EastAcceleration", F10_5},
    {"| 地加速度", "VerticalAcceleration", F10_0},
    {"|"},
    {"\n| 俯仰角", "PitchAngle", F10_5},
    {"| 滚转角", "RollAngle", F10_5},
    {"| 偏航角", "YawAngle", F10_0},
    {"| 俯仰角速度", "PitchRate", F10_5},
    {"| 滚转角速度", "RollRate", F10_5},
    {"| 偏航角速度", "YawRate", F10_0},
    {"|"},
    {"\n| 攻角", "AttackAngle", F10_5},
    {"| 侧滑角", "SideslipAngle", F10_5},
    {"| 经度", "Longitude", F10_5},
    {"| 纬度", "Latitude", F10_5},
    {"| 高度", "Altitude", F10_0},
    {"|"},
    {"\n| 体轴法向过载", "NormalLoad", F10_5},
    {"| 体轴侧向过载", "LateralLoad", F10_5},
    {"| 体轴纵向过载", "LongitudeinalLoad", F10_5},
    {"| 体轴法向速度", "NormalVelocity", F10_5},
    {"| 体轴侧向速度", "LateralVelocity", F10_5},
    {"| 体轴纵向速度", "LongitudianlVelocity", F10_0},
    {"|"},
    {"\n| 真空速", "TrueAirSpeed", F10_5},
    {"| 指示空速", "IndicatedAirSpeed", F10_5},
    {"| 地速", "GroundSpeed", F10_5},
    {"| 剩余油量", "NumberofFuel", F10_5},
    {"| 推力", "Thrust", F10_0},
    {"| 导弹1状态", "Missile1State"},
    {"| 导弹2状态", "Missile2State"},
    {"|"},
};

// Several names here, such as `friend_EleAngle`, also occur in close_line; the prefix given by the
// caller decides which sub-record is read. The three equal velocity labels stand for north, east
// and vertical, in that order.
const std::vector<Item> radar_line = {
    {"\n| radar_data"},
    {"| 友机高低角", "friend_EleAngle", F10_5},
    {"| 友机方位角", "friend_AziAngle", F10_5},
    {"| 友机距离", "friend_Distance", F10_5},
    {"| 北东地速度", "friend_NorthVelocity", F10_5},
    {"| 北东地速度", "friend_EastVelocity", F10_5},
    {"| 北东地速度", "friend_VerticalVelocity", F10_5},
    {"|"},
    {"\n| 敌机1编号", "target1_Index"},
    {"| 敌机1高低角", "target1_EleAngle", F10_5},
    {"| 敌机1方位角", "target1_AziAngle", F10_5},
    {"| 敌机1距离", "target1_Distance", F10_5},
    {"| 北东地速度", "target1_NorthVelocity", F10_5},
    {"| 北东地速度", "target1_EastVelocity", F10_5},
    {"| 北东地速度", "target1_VerticalVelocity", F10_5},
    {"|"},
    {"\n| 敌机2编号", "target2_Index"},
    {"| 敌机2高低角", "target2_EleAngle", F10_5},
    {"| 敌机2方位角", "target2_AziAngle", F10_5},
    {"| 敌机2距离", "target2_Distance", F10_5},
    {"| 北东地速度", "target2_NorthVelocity", F10_5},
    {"| 北东地速度", "target2_EastVelocity", F10_5},
    {"| 北东地速度", "target2_VerticalVelocity", F10_5},
    {"|"},
};

// The label repeated three times for each target covers longitude, latitude and altitude, in that
// order.
const std::vector<Item> state_line = {
    {"\n| state_data"},
    {"| 友机经度", "friend_Longitude", F10_5},
    {"| 友机纬度", "friend_Latitude", F10_5},
    {"| 友机高度", "friend_Altitude", F10_5},
    {"| 友机存活", "friend_Survive"},
    {"\n| 敌机1编号", "target1_Index"},
    {"| 敌机1经纬高", "target1_Longitude", F10_5},
    {"| 敌机1经纬高", "target1_Latitude", F10_5},
    {"| 敌机1经纬高", "target1_Altitude", F10_5},
    {"| 敌机1存活", "target1_Survive"},
    {"\n| 敌机2编号", "target2_Index"},
    {"| 敌机2经纬高", "target2_Longitude", F10_5},
    {"| 敌机2经纬高", "target2_Latitude", F10_5},
    {"| 敌机2经纬高", "target2_Altitude", F10_5},
    {"| 敌机2存活", "target2_Survive"},
    {"|"},
};

const std::vector<Item> close_line = {
    {"\n| close_data"},
    {"| 友机高低角", "friend_EleAngle", F10_5},
    {"| 友机方位角", "friend_AziAngle", F10_5},
    {"| 友机距离", "friend_Distance", F10_5},
    {"\n| 敌机1编号", "target1_Index"},
    {"| 敌机1高低角", "target1_EleAngle", F10_5},
    {"| 敌机1方位角", "target1_AziAngle", F10_5},
    {"| 敌机1距离", "target1_Distance", F10_5},
    {"\n| 敌机2编号", "target2_Index"},
    {"| 敌机2高低角", "target2_EleAngle", F10_5},
    {"| 敌机2方位角", "target2_AziAngle", F10_5},
    {"| 敌机2距离", "target2_Distance", F10_5},
    {"|"},
};

// All values are printed plain, so the counts and angles may be sequences as well as single
// numbers.
const std::vector<Item> alert_line = {
    {"\n| alert_data"},
    {"| 飞机告警数量", "emergency_num"},
    {"| 飞机告警弹目俯仰角", "emergency_EleAngle"},
    {"| 飞机告警方位角", "emergency_AziAngle"},
    {"\n| 导弹告警数量", "emergency_missile_num"},
    {"| 导弹告警弹目俯仰角", "emergency_missile_EleAngle"},
    {"| 导弹告警方位角", "emergency_missile_AziAngle"},
};

const std::vector<Item> communication_line = {
    {"\n| 接受的友机信息", "communication"},
};

// `i` is only printed, never used to look anything up: `data` must already be the record of that
// number. The number goes in front through `lead`, a fresh list for each call, since
// gather_and_print appends to the list it is given.
void print_selfdata(py::handle i, py::handle data) {
    py::list lead;
    lead.append(py::str("| 编号"));
    lead.append(i);
    gather_and_print(data, self_line, "selfdata.", lead);
}
// The first argument is ignored here and in the read-outs below; it is kept so that they all fit
// the `Readout` table in print_outdata.
void print_radardata(py::handle, py::handle data) { gather_and_print(data, radar_line, "radardata."); }
void print_statedata(py::handle, py::handle data) { gather_and_print(data, state_line, "statedata."); }
void print_closedata(py::handle, py::handle data) { gather_and_print(data, close_line, "closedata."); }
void print_alertdata(py::handle, py::handle data) { gather_and_print(data, alert_line, "alertdata."); }
// No prefix, because `communication` is an attribute of the record itself and not of a sub-record.
void print_communication(py::handle, py::handle data) { gather_and_print(data, communication_line); }

// `outdata` needs a length and items at 0 to n-1, so a generator raises TypeError and an empty
// sequence prints nothing. The length is taken once: items added during printing are not shown.
void print_outdata(py::handle outdata) {
    const Py_ssize_t n = PyObject_Length(outdata.ptr());
    // A negative length is the C API's sign that a Python exception is already set.
    if (n < 0) throw py::error_already_set();
    using Readout = void (*)(py::handle, py::handle);
    // The order of the table is the order of the lines on the console.
    static const Readout readouts[6] = {print_selfdata,  print_radardata, print_statedata,
                                        print_closedata, print_alertdata, print_communication};
    for (Py_ssize_t k = 0; k < n; ++k) {
        // Here the mark follows the position in the sequence, unlike print_data_fighter, which
        // asks the object for its index.
        if (k == 0)
            separator_line();
        else
            blank_gap();
        // One number serves as both the subscript and the printed label, so the records are
        // numbered from 0.
        py::int_ i(k);
        for (Readout r : readouts) {
            // The record is fetched again for each read-out, so a container that builds its items
            // on demand is asked six times per position.
            PyObject* rec = PyObject_GetItem(outdata.ptr(), i.ptr());
            if (!rec) throw py::error_already_set();
            // The temporary owns the new reference until the call returns, which keeps the
            // borrowed handle valid inside the read-out.
            r(i, py::reinterpret_steal<py::object>(rec));
        }
    }
}

}  // namespace

SKYROOK_MODULE(ReadoutDeck, m) {
    m.doc() = "The command record of a fighter and the console read-outs.";
    py::module_::import("skyrook.basic.MsgCodec");  // the control-input record's class
    py::options options;
    options.disable_function_signatures();

    auto datain = py::class_<FighterDataIn, std::shared_ptr<FighterDataIn>>(
        m, "FighterDataIn", "The command record of one fighter.");
    datain
        .def(py::init<>())
        .def_property(
            "control_input",
            [](const FighterDataIn& d) { return py_common::to_python(d.control_input); },
            [](FighterDataIn& d, py::handle v) {
                d.control_input = py_common::control_input_from(v, "control_input");
            })
        .def_readwrite("target_index", &FighterDataIn::target_index);
    py_common::bind_command_number(datain, "fire", &FighterDataIn::fire, "FighterDataIn.fire");
    py_common::bind_command_number(datain, "missile_fire_close", &FighterDataIn::missile_fire_close,
                                   "FighterDataIn.missile_fire_close");
    py_common::bind_command_number(datain, "missile_fire_mid", &FighterDataIn::missile_fire_mid,
                                   "FighterDataIn.missile_fire_mid");

    m.def("print_data_fighter", &print_data_fighter, py::arg("fighter"), py::pos_only());
    m.def("print_data_fighter_radar", &print_data_fighter_radar, py::arg("fighter"), py::pos_only());
    m.def("print_data_fighter_missile", &print_data_fighter_missile, py::arg("fighter"), py::pos_only());
    m.def("print_outdata_new", &print_outdata_new, py::arg("env"), py::pos_only());
    m.def("print_outdata", &print_outdata, py::arg("outdata"), py::pos_only());
    m.def("print_selfdata", &print_selfdata, py::arg("i"), py::arg("data"));
    m.def("print_radardata", &print_radardata, py::arg("i"), py::arg("data"));
    m.def("print_statedata", &print_statedata, py::arg("i"), py::arg("data"));
    m.def("print_closedata", &print_closedata, py::arg("i"), py::arg("data"));
    m.def("print_alertdata", &print_alertdata, py::arg("i"), py::arg("data"));
    m.def("print_communication", &print_communication, py::arg("i"), py::arg("data"));
}
