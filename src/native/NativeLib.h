// The host side's access to the native libraries of the package: where they live and how a
// library, an entry or an object that cannot be had is reported (NativeLibError, naming the
// library and the entry). FighterPool and MissileLib are built on it.
//
// A library is opened by path from the package folder (the folder of libskyrook_core.so), never
// from the working directory; the libraries that those libraries load themselves (AeroCore.so,
// missile_core.so) follow the standard search order, see native/common/sibling_library.h.
#pragma once

#include <string>

namespace skyrook::native {

// The package folder, with its trailing '/'.
const std::string& package_folder();

// `name` in the package folder; a name that is already an absolute path stands as it is.
std::string package_path(const std::string& name);

// dlopen of `path` (RTLD_NOW, RTLD_LOCAL); NativeLibError naming `name` when it fails. `what`
// says what the library is ("fighter pool library").
void* open_library(const std::string& name, const std::string& path, const char* what);

// The address of `entry` in `lib`; NativeLibError naming `name` and the entry when it is missing.
void* find_entry(void* lib, const std::string& name, const std::string& path, const char* entry);

// Throws the NativeLibError that explains why `owner` (a library of the package, at `path`) could
// not make an object: the library `helper` that it loads by bare name is not loaded, it has no
// entry `helper_entry`, or that entry returned no object. `what` says what `helper` is.
[[noreturn]] void object_fault(const std::string& owner, const std::string& path,
                               const char* helper, const char* helper_entry, const char* what);

}  // namespace skyrook::native
