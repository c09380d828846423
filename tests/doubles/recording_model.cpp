// The recording flight model (tests only). Built three ways from this file:
//   default                      the recorder
//   SKYROOK_RECORDER_NO_ENTRY    a library without CreateFighterObj
//   SKYROOK_RECORDER_NULL_OBJECT a CreateFighterObj that returns no object
#include "recording_model.h"

#include <cstring>
#include <vector>

#include "fighter_model.h"

// Records every call made on a fighter model, so that a test can read back the order and the
// argument values. CreateFighterObj hands out Recorder objects; their virtual methods turn each
// call into a RecEvent and append it to one log. The Recorder exports read or clear that log, set
// what Output returns and switch logging. All of them share one process-wide State without a lock,
// so calls into the library must not overlap.
#define RECORDER_API extern "C" __attribute__((visibility("default")))

namespace {

class Recorder;

// Never destroyed, so that the objects and the log stay reachable until the process ends
// (like every flight-model object, the recorders are never released).
struct State {
    std::vector<Recorder*> objects;
    // Parallel to objects: an object's id indexes both vectors, so they must grow together.
    std::vector<int32_t> status;
    std::vector<RecEvent> log;
    bool logging = true;
};
State& state() {
    static State* s = new State();
    return *s;
}

// Zeroes the whole event first, so arguments that an operation does not have read as 0.
RecEvent blank(int32_t op, int32_t obj) {
    RecEvent e;
    std::memset(&e, 0, sizeof e);
    e.op = op;
    e.obj = obj;
    return e;
}

// The last gate for logging: methods with arguments test the flag earlier as well, only to skip
// building an event that would be dropped here.
void put(const RecEvent& e) {
    if (state().logging) state().log.push_back(e);
}

// Copies the stored byte instead of converting the bool, because the log is meant to show what the
// caller passed.
uint8_t byte_of(bool b) {
    uint8_t v;
    std::memcpy(&v, &b, 1);
    return v;
}

class Recorder final : public FighterModel {
public:
    explicit Recorder(int32_t id) : id_(id) {}

    void Reserved0() override { put(blank(REC_RESERVED, id_)); }
    void Initialize(const InitMsg* init) override {
        if (!state().logging) return;
        RecEvent e = blank(REC_INITIALIZE, id_);
        // A full copy, since the event may be read long after the caller's record has changed.
        std::memcpy(&e.init, init, sizeof(InitMsg));
        put(e);
    }
    bool Output(OutMsg* out) override {
        ++outputs_;
        double* f = reinterpret_cast<double*>(out);
        // Needs an OutMsg of at least 52 doubles. Object 2 on its third output writes 2000305 into
        // field 5: 2 * 1e6 + 3 * 100 + 5. As k stays below 100, successive outputs of an object
        // never share a value.
        for (int k = 0; k < 52; ++k) f[k] = id_ * 1e6 + outputs_ * 100.0 + k;
        if (state().logging) {
            RecEvent e = blank(REC_OUTPUT, id_);
            e.ints[0] = outputs_;
            put(e);
        }
        return state().status[static_cast<size_t>(id_)] != 0;
    }
    void Reset() override { put(blank(REC_RESET, id_)); }
    void ApplyMode(int32_t mode) override {
        if (!state().logging) return;
        RecEvent e = blank(REC_APPLY_MODE, id_);
        e.ints[0] = mode;
        put(e);
    }
    void CommandJoyXyzt(double pitch, double roll, double rudder, int32_t z0, int32_t z1,
                        int32_t z2, double throttle) override {
        if (!state().logging) return;
        RecEvent e = blank(REC_JOY, id_);
        e.doubles[0] = pitch;
        e.doubles[1] = roll;
        e.doubles[2] = rudder;
        // Throttle comes last in the call, after the integers, but sits next to rudder here
        // because arguments are grouped by type.
        e.doubles[3] = throttle;
        e.ints[0] = z0;
        e.ints[1] = z1;
        e.ints[2] = z2;
        put(e);
    }
    // Logs the same code as Reserved0, so the log cannot tell the two apart.
    void Reserved6() override { put(blank(REC_RESERVED, id_)); }
    void CommandVelTrajectoryAngle(double speed, int32_t speed_kind, double path_pitch,
                                   double heading, bool flag) override {
        if (!state().logging) return;
        RecEvent e = blank(REC_VEL, id_);
        e.doubles[0] = speed;
        e.doubles[1] = path_pitch;
        e.doubles[2] = heading;
        e.ints[0] = speed_kind;
        e.bools[0] = byte_of(flag);
        put(e);
    }
    void CommandNormalLateralLoad(double normal, double bank, double lateral, double speed,
                                  int32_t speed_kind, bool flag) override {
        if (!state().logging) return;
        RecEvent e = blank(REC_NLL, id_);
        e.doubles[0] = normal;
        e.doubles[1] = bank;
        e.doubles[2] = lateral;
        e.doubles[3] = speed;
        e.ints[0] = speed_kind;
        e.bools[0] = byte_of(flag);
        put(e);
    }
    void CommandGForceRoll(double g, double roll_rate, bool flag1, double speed,
                           int32_t speed_kind, double throttle, bool flag2) override {
        if (!state().logging) return;
        RecEvent e = blank(REC_GFR, id_);
        e.doubles[0] = g;
        e.doubles[1] = roll_rate;
        e.doubles[2] = speed;
        e.doubles[3] = throttle;
        e.ints[0] = speed_kind;
        e.bools[0] = byte_of(flag1);
        e.bools[1] = byte_of(flag2);
        put(e);
    }
    void CommandAutopilotMix(MixedCommand cmd) override {
        if (!state().logging) return;
        RecEvent e = blank(REC_MIX, id_);
        // The record must fit the 65 bytes of e.mix.
        std::memcpy(e.mix, &cmd, sizeof cmd);
        put(e);
    }

private:
    int32_t id_;
    int32_t outputs_ = 0;
};

}  // namespace

#if !defined(SKYROOK_RECORDER_NO_ENTRY)
RECORDER_API FighterModel* CreateFighterObj() {
#if defined(SKYROOK_RECORDER_NULL_OBJECT)
    return nullptr;
#else
    State& s = state();
    // Taken before the push, so the id equals the object's index: the third object sees size 2 and
    // gets id 2.
    const auto id = static_cast<int32_t>(s.objects.size());
    auto* obj = new Recorder(id);
    s.objects.push_back(obj);
    s.status.push_back(0);
    put(blank(REC_CREATE, id));
    return obj;
#endif
}
#endif

// Output counters are not reset, so the next pattern continues from the earlier numbering.
RECORDER_API void RecorderClear() { state().log.clear(); }
RECORDER_API int32_t RecorderEventCount() { return static_cast<int32_t>(state().log.size()); }
RECORDER_API int32_t RecorderGetEvent(int32_t i, RecEvent* ev) {
    // On failure *ev is left untouched.
    if (i < 0 || i >= RecorderEventCount() || ev == nullptr) return 0;
    *ev = state().log[static_cast<size_t>(i)];
    return 1;
}
RECORDER_API int32_t RecorderObjectCount() { return static_cast<int32_t>(state().objects.size()); }
RECORDER_API int32_t RecorderIdOf(const void* obj) {
    const auto& objs = state().objects;
    for (size_t i = 0; i < objs.size(); ++i)
        if (static_cast<const FighterModel*>(objs[i]) == obj) return static_cast<int32_t>(i);
    return -1;
}
RECORDER_API void RecorderSetStatus(int32_t obj, int32_t status) {
    // An unknown id is ignored.
    if (obj >= 0 && static_cast<size_t>(obj) < state().status.size())
        state().status[static_cast<size_t>(obj)] = status;
}
RECORDER_API void RecorderSetLogging(int32_t on) { state().logging = on != 0; }
