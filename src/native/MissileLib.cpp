#include "native/MissileLib.h"

#include <dlfcn.h>

#include "common/errors.h"
#include "config/ScenarioCfg.h"

namespace skyrook {

namespace {
// The folder of this core library: the package folder.
std::string package_dir() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&package_dir), &info) != 0 && info.dli_fname) {
        std::string p = info.dli_fname;
        const auto slash = p.rfind('/');
        if (slash != std::string::npos) return p.substr(0, slash + 1);
    }
    return "./";
}
}  // namespace

MissileLib::MissileLib() : path_(package_dir() + cfg::missile_str) {
    void* lib = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* e = dlerror();
        throw NativeLibError(path_, "", e ? e : ("cannot load " + path_));
    }
    auto sym = [&](const char* name) {
        void* s = dlsym(lib, name);
        if (!s) throw NativeLibError(path_, name, path_ + ": undefined symbol: " + name);
        return s;
    };
    create_ = reinterpret_cast<void* (*)()>(sym("create_ptr"));
    init_ = reinterpret_cast<int (*)(void*, MissileInitial)>(sym("INITIALIZE"));
    update_ = reinterpret_cast<MissileDataOut (*)(void*, MissileDataIn, MissileDataOut)>(sym("UPDATE"));
}

const MissileLib& MissileLib::instance() {
    static const MissileLib lib;
    return lib;
}

void* MissileLib::create_ptr() const {
    void* p = create_();
    if (!p) throw NativeLibError(path_, "", path_ + ": create_ptr returned no missile object");
    return p;
}

int MissileLib::INITIALIZE(void* ptr, MissileInitial rec) const { return init_(ptr, rec); }

MissileDataOut MissileLib::UPDATE(void* ptr, MissileDataIn in, MissileDataOut out) const {
    return update_(ptr, in, out);
}

}  // namespace skyrook
