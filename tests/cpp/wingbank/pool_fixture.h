// A filled pool of recording flight models, with the log cleared.
#ifndef SKYROOK_TESTS_WINGBANK_POOL_FIXTURE_H
#define SKYROOK_TESTS_WINGBANK_POOL_FIXTURE_H

#include <cstring>

#include "wingbank_api.h"

namespace wbt {

// The pattern that the recorder's Output writes into field k.
inline double pattern(int obj, int nout, int k) { return obj * 1e6 + nout * 100.0 + k; }

// One call of the log, with the object given as its pool index.
struct Call {
    int fighter;
    int op;
    bool operator==(const Call&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << "{" << c.fighter << "," << c.op << "}";
}

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        wb().make_fighter();
        g_pool_filled = true;
        base_ = rec().objects() - SKYROOK_POOL_SIZE;
        rec().clear();
        rec().set_logging(1);
    }

    static const WingBankApi& wb() { return wingbank(); }
    static const RecorderApi& rec() { return recorder(); }
    int id(int fighter) const { return base_ + fighter; }

    std::vector<Call> calls() const {
        std::vector<Call> v;
        for (const RecEvent& e : rec().events()) v.push_back({e.obj - base_, e.op});
        return v;
    }
    // Events of one op, in order.
    std::vector<RecEvent> events_of(int op) const {
        std::vector<RecEvent> v;
        for (const RecEvent& e : rec().events())
            if (e.op == op) v.push_back(e);
        return v;
    }
    // True when the record holds output number `nout` of pool fighter `fighter`.
    bool holds_output(const OutMsg& o, int fighter, int nout) const {
        const auto* f = reinterpret_cast<const double*>(&o);
        for (int k = 0; k < 52; ++k)
            if (f[k] != pattern(id(fighter), nout, k)) return false;
        return true;
    }

    int base_ = 0;
};

template <typename T>
inline void fill_bytes(T& x, unsigned char b) {
    std::memset(static_cast<void*>(&x), b, sizeof x);
}
template <typename T>
inline bool same_bytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace wbt

#endif
