// The host side of the missile adapter library (missile_shim.so): one object per library name
// and process, opened from the package folder, with its three exports resolved when it opens.
//
// Opening also makes one missile object (handed out by the first create_ptr), so that an adapter
// whose missile model (missile_core.so) or its entry Export cannot be had fails here with a
// NativeLibError naming it. create_ptr never returns null: it throws instead. INITIALIZE and
// UPDATE are the exports themselves, records by value; calls on one object must not overlap.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "missile_shim.h"

namespace skyrook {

class MissileLib {
public:
    // The adapter named by the configuration (cfg::missile_str).
    static const MissileLib& instance();
    // The adapter `lib_name` of the package folder, opened on the first call for that name;
    // throws NativeLibError naming the library, the entry or the missile model.
    static const MissileLib& open(const std::string& lib_name);

    void* create_ptr() const;
    int INITIALIZE(void* ptr, MissileInitial rec) const { return INITIALIZE_(ptr, rec); }
    MissileDataOut UPDATE(void* ptr, MissileDataIn in, MissileDataOut out) const {
        return UPDATE_(ptr, in, out);
    }

    const std::string& name() const { return name_; }  // as given to open
    const std::string& path() const { return path_; }  // the file opened

    MissileLib(const MissileLib&) = delete;
    MissileLib& operator=(const MissileLib&) = delete;

private:
    MissileLib(std::string name, std::string path);

    std::string name_;
    std::string path_;
#define SKYROOK_SHIM_ENTRY(e) decltype(&::e) e##_ = nullptr;
    MISSILE_SHIM_ENTRIES(SKYROOK_SHIM_ENTRY)
#undef SKYROOK_SHIM_ENTRY
    mutable std::atomic<void*> probe_{nullptr};  // the object made at open, until handed out
};

}  // namespace skyrook
