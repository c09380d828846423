// Loading a library of the package from another one, header only (no link to anything but the
// dynamic loader).
//
// The library is opened by bare name, so the standard search order applies: LD_LIBRARY_PATH
// first, then the caller's RUNPATH ($ORIGIN, the package folder). Only if that fails is it
// opened from the folder of the calling library by path: the loader finds the caller's RUNPATH
// by the return address, which a wrapped dlopen (sanitizers, preloaded tracers) hides.
// The host side (src/native/) finds the package folder the same way: the folder of the library
// that holds a given address.
#pragma once

#include <dlfcn.h>

#include <string>

namespace skyrook_native {

// Folder of the library that holds `anchor` (any address inside it, a function of it), with
// its trailing '/'; empty when the loader cannot say.
inline std::string library_folder(const void* anchor) {
    Dl_info info{};
    if (dladdr(anchor, &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    path.resize(slash + 1);
    return path;
}

// Handle of `name`, or null with the loader's text of the bare-name attempt in *error.
// `anchor` is any address inside the calling library (a function of it).
inline void* open_sibling(const char* name, const void* anchor, std::string* error) {
    void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (lib != nullptr) return lib;
    const char* e = dlerror();
    *error = e != nullptr ? e : "";
    const std::string folder = library_folder(anchor);
    if (folder.empty()) return nullptr;
    return dlopen((folder + name).c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace skyrook_native
