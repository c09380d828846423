/*
 * Finds the package folder, opens libraries in it by full path and turns each loader failure into
 * a NativeLibError. Callers build a path with package_path, pass it to open_library, then look up
 * entries with find_entry. object_fault is for afterwards, when a loaded library has failed to
 * make an object and the cause must be found.
 */
#include "native/NativeLib.h"

#include <dlfcn.h>

#include <cstdlib>

#include "common/errors.h"
#include "sibling_library.h"

namespace skyrook::native {

const std::string& package_folder() {
    // The loader names the core as it found it (".../skyrook/utils/../libskyrook_core.so" when a
    // module of a sub-package loaded it first): the folder is given in its canonical form.
    static const std::string folder = [] {
        std::string f =
            skyrook_native::library_folder(reinterpret_cast<const void*>(&package_folder));
        char* real = f.empty() ? nullptr : realpath(f.c_str(), nullptr);
        // If the path cannot be resolved, the folder is used as the loader gave it.
        if (real == nullptr) return f;
        // realpath drops the trailing slash, which package_path needs for plain concatenation.
        f = std::string(real) + "/";
        std::free(real);
        return f;
    }();
    return folder;
}

std::string package_path(const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    return package_folder() + name;
}

void* open_library(const std::string& name, const std::string& path, const char* what) {
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib != nullptr) return lib;
    // dlerror clears its message when read, so it is fetched once and kept.
    const char* e = dlerror();
    throw NativeLibError(name, "",
                         std::string("cannot load the ") + what + " " + name + " from " + path +
                             (e != nullptr ? std::string(": ") + e : std::string()));
}

void* find_entry(void* lib, const std::string& name, const std::string& path, const char* entry) {
    dlerror();
    void* f = dlsym(lib, entry);
    if (f != nullptr) return f;
    throw NativeLibError(name, entry, name + " (" + path + ") has no entry " + entry);
}

// Checks the causes in order: helper not loaded, entry missing, and otherwise an entry that
// returned nothing. Every path throws.
void object_fault(const std::string& owner, const std::string& path, const char* helper,
                  const char* helper_entry, const char* what) {
    // The owner has tried to load the helper: if it succeeded, the loader has it under its name.
    void* lib = dlopen(helper, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (lib == nullptr)
        throw NativeLibError(helper, "",
                             owner + " (" + path + ") cannot load its " + what + " " + helper +
                                 ": it is neither on LD_LIBRARY_PATH nor in " +
                                 path.substr(0, path.rfind('/') + 1));
    dlerror();
    void* entry = dlsym(lib, helper_entry);
    // Gives back the reference taken by the query above; the entry address is only compared with
    // null afterwards.
    dlclose(lib);
    if (entry == nullptr)
        throw NativeLibError(helper, helper_entry,
                             std::string(what) + " " + helper + " (loaded by " + owner +
                                 ") has no entry " + helper_entry);
    throw NativeLibError(helper, "",
                         std::string(helper_entry) + " of the " + what + " " + helper +
                             " (loaded by " + owner + ") returned no object");
}

}  // namespace skyrook::native
