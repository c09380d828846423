// The missile adapter library missile_shim.so, opened once per process from the package folder
// with its three entries resolved; every missile agent creates and steps its native object
// through it.
#pragma once

#include <string>

#include "skyrook_records.h"

namespace skyrook {

class MissileLib {
public:
    // Opened at the first call; throws NativeLibError naming the library or the entry.
    static const MissileLib& instance();
    void* create_ptr() const;  // never null: throws NativeLibError
    int INITIALIZE(void* ptr, MissileInitial rec) const;
    MissileDataOut UPDATE(void* ptr, MissileDataIn in, MissileDataOut out) const;
    const std::string& path() const { return path_; }

private:
    MissileLib();
    std::string path_;
    void* (*create_)() = nullptr;
    int (*init_)(void*, MissileInitial) = nullptr;
    MissileDataOut (*update_)(void*, MissileDataIn, MissileDataOut) = nullptr;
};

}  // namespace skyrook
