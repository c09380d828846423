// The host side of the fighter pool library (WingBank.so): one object per library name and
// process, opened from the package folder, with every export resolved when it opens.
//
// Opening also makes one flight-model object through the library's create_ptr (kept, never
// used), so that a pool whose flight model (AeroCore.so) or its entry CreateFighterObj cannot be
// had fails here with a NativeLibError naming it, instead of a world whose fighters never fly.
// The member functions are the exports, with their argument order; they add nothing to them.
// Like the library, the object is not locked: one caller at a time.
#pragma once

#include <cstdint>
#include <string>

#include "WingBank.h"

namespace skyrook {

class FighterPool {
public:
    // The pool library `lib_name` (e.g. "WingBank.so") of the package folder, opened on the first
    // call for that name; throws NativeLibError naming the library, the entry or the flight model.
    static const FighterPool& open(const std::string& lib_name);

    void make_fighter() const { make_fighter_(); }
    void* create_ptr() const { return create_ptr_(); }
    void MultiInit(int32_t n, const void* init_records) const { MultiInit_(n, init_records); }
    void MultiOutput(int32_t n, void* out_records) const { MultiOutput_(n, out_records); }
    void Update(int32_t n, int32_t steps, void* out, void* err, const uint8_t* alive,
                const int32_t* base_mode, const int32_t* lon_mode, const int32_t* lat_mode,
                const int32_t* thrust_mode, const double* cmd1, const double* cmd2,
                const double* cmd3, const double* cmd4) const {
        Update_(n, steps, out, err, alive, base_mode, lon_mode, lat_mode, thrust_mode, cmd1, cmd2,
                cmd3, cmd4);
    }
    void UpdateMode0(int32_t n, int32_t steps, void* out, void* err, const uint8_t* alive,
                     const double* cmd1, const double* cmd2, const double* cmd3,
                     const double* cmd4) const {
        UpdateMode0_(n, steps, out, err, alive, cmd1, cmd2, cmd3, cmd4);
    }
    void UpdateMode1(int32_t n, int32_t steps, void* out, void* err, const uint8_t* alive,
                     const double* cmd1, const double* cmd2, const double* cmd3, bool flag) const {
        UpdateMode1_(n, steps, out, err, alive, cmd1, cmd2, cmd3, flag);
    }
    void UpdateMode2(int32_t n, int32_t steps, void* out, void* err, const uint8_t* alive,
                     const double* cmd1, const double* cmd2, const double* cmd3,
                     const double* cmd4, bool flag) const {
        UpdateMode2_(n, steps, out, err, alive, cmd1, cmd2, cmd3, cmd4, flag);
    }
    void UpdateMode3(int32_t n, int32_t steps, void* out, void* err, const uint8_t* alive,
                     const double* cmd1, const double* cmd2, bool flag1, const double* cmd3,
                     const double* cmd4, bool flag2) const {
        UpdateMode3_(n, steps, out, err, alive, cmd1, cmd2, flag1, cmd3, cmd4, flag2);
    }
    void UpdateFixedMode(int32_t n, int32_t steps, void* out, void* err, const uint8_t* alive,
                         const int32_t* mode, const double* cmd1, const double* cmd2,
                         const double* cmd3, const double* cmd4) const {
        UpdateFixedMode_(n, steps, out, err, alive, mode, cmd1, cmd2, cmd3, cmd4);
    }
    void UpdateMixedMode(int32_t n, int32_t steps, void* out, void* err, const uint8_t* alive,
                         const int32_t* lon_mode, const int32_t* lat_mode,
                         const int32_t* thrust_mode, const double* cmd1, const double* cmd2,
                         const double* cmd3) const {
        UpdateMixedMode_(n, steps, out, err, alive, lon_mode, lat_mode, thrust_mode, cmd1, cmd2,
                         cmd3);
    }
    int32_t GunLockWho(int32_t own, int32_t unused, int32_t n, const OutMsg* out,
                       const uint8_t* alive) const {
        return GunLockWho_(own, unused, n, out, alive);
    }
    bool isGunLock(double lat, double lon, double alt, double unused, double pitch, double yaw,
                   double target_lat, double target_lon, double target_alt) const {
        return isGunLock_(lat, lon, alt, unused, pitch, yaw, target_lat, target_lon, target_alt);
    }
    double angle(double x1, double y1, double z1, double x2, double y2, double z2) const {
        return angle_(x1, y1, z1, x2, y2, z2);
    }
    NedVector wgs84ToNED(double lat, double lon, double alt, double origin_lat, double origin_lon,
                         double origin_alt) const {
        return wgs84ToNED_(lat, lon, alt, origin_lat, origin_lon, origin_alt);
    }

    const std::string& name() const { return name_; }  // as given to open
    const std::string& path() const { return path_; }  // the file opened

    FighterPool(const FighterPool&) = delete;
    FighterPool& operator=(const FighterPool&) = delete;

private:
    FighterPool(std::string name, std::string path);

    std::string name_;
    std::string path_;
#define SKYROOK_POOL_ENTRY(e) decltype(&::e) e##_ = nullptr;
    WINGBANK_ENTRIES(SKYROOK_POOL_ENTRY)
#undef SKYROOK_POOL_ENTRY
    void* probe_ = nullptr;  // the flight-model object made at open
};

}  // namespace skyrook
