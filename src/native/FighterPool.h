// The host side of the fighter pool library (WingBank.so): opened once per process per name from
// the package folder, every export resolved at open. Interim version, to be replaced by the shared
// native layer.
#pragma once

#include <cstdint>
#include <string>

#include "skyrook_records.h"

namespace skyrook {

class FighterPool {
public:
    // Opens `lib_name` from the package folder once; throws std::runtime_error naming the
    // library or the missing entry.
    static const FighterPool& open(const std::string& lib_name);

    void make_fighter() const { make_fighter_(); }
    void MultiInit(int32_t n, const void* init) const { MultiInit_(n, init); }
    void MultiOutput(int32_t n, void* out) const { MultiOutput_(n, out); }
    void Update(int32_t n, int32_t steps, void* out, void* err, const uint8_t* alive,
                const int32_t* base, const int32_t* lon, const int32_t* lat, const int32_t* thr,
                const double* c1, const double* c2, const double* c3, const double* c4) const {
        Update_(n, steps, out, err, alive, base, lon, lat, thr, c1, c2, c3, c4);
    }
    int32_t GunLockWho(int32_t own, int32_t unused, int32_t n, const OutMsg* out,
                       const uint8_t* alive) const {
        return GunLockWho_(own, unused, n, out, alive);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    void (*make_fighter_)() = nullptr;
    void (*MultiInit_)(int32_t, const void*) = nullptr;
    void (*MultiOutput_)(int32_t, void*) = nullptr;
    void (*Update_)(int32_t, int32_t, void*, void*, const uint8_t*, const int32_t*, const int32_t*,
                    const int32_t*, const int32_t*, const double*, const double*, const double*,
                    const double*) = nullptr;
    int32_t (*GunLockWho_)(int32_t, int32_t, int32_t, const OutMsg*, const uint8_t*) = nullptr;
};

}  // namespace skyrook
