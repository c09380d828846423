// Loading a library of the package from another one, header only (no link to anything but the
// dynamic loader).
//
// The library is opened by bare name, so the standard search order applies: LD_LIBRARY_PATH
// first, then the caller's RUNPATH ($ORIGIN, the package folder). Only if that fails is it
// opened from the folder of the calling library by path: the loader finds the caller's RUNPATH
// by the return address, which a wrapped dlopen (sanitizers, preloaded tracers) hides.
#pragma once

#include <dlfcn.h>

#include <string>

namespace skyrook_native {

// Handle of `name`, or null with the loader's text of the bare-name attempt in *error.
// `anchor` is any address inside the calling library (a function of it).
inline void* open_sibling(const char* name, const void* anchor, std::string* error) {
    void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (lib != nullptr) return lib;
    const char* e = dlerror();
    *error = e != nullptr ? e : "";
    Dl_info info{};
    if (dladdr(anchor, &info) != 0 && info.dli_fname != nullptr) {
        std::string path = info.dli_fname;
        const auto slash = path.rfind('/');
        if (slash != std::string::npos) {
            path.resize(slash + 1);
            path += name;
            lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (lib != nullptr) return lib;
        }
    }
    return nullptr;
}

}  // namespace skyrook_native
