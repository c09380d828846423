/*
 * Opens a missile adapter once per library name, resolves its exports and makes one missile object
 * as a test. That object is not wasted: it waits in probe_ until the first create_ptr call takes
 * it, and later calls ask the library for a new one.
 */
#include "native/MissileLib.h"

#include <map>
#include <mutex>

#include "config/ScenarioCfg.h"
#include "native/NativeLib.h"

namespace skyrook {

MissileLib::MissileLib(std::string name, std::string path)
    : name_(std::move(name)), path_(std::move(path)) {
    void* lib = native::open_library(name_, path_, "missile adapter library");
#define SKYROOK_SHIM_RESOLVE(e) \
    e##_ = reinterpret_cast<decltype(&::e)>(native::find_entry(lib, name_, path_, #e));
    MISSILE_SHIM_ENTRIES(SKYROOK_SHIM_RESOLVE)
#undef SKYROOK_SHIM_RESOLVE
    void* obj = create_ptr_();
    if (obj == nullptr)
        native::object_fault(name_, path_, "missile_core.so", "Export", "missile model library");
    probe_.store(obj);
}

void* MissileLib::create_ptr() const {
    // The atomic exchange empties the slot as it reads it, so two concurrent callers cannot both
    // receive the object made at opening.
    void* obj = probe_.exchange(nullptr);
    if (obj != nullptr) return obj;
    obj = create_ptr_();
    if (obj == nullptr)
        native::object_fault(name_, path_, "missile_core.so", "Export", "missile model library");
    return obj;
}

const MissileLib& MissileLib::instance() {
    // The configured name is read on the first successful call only; if open throws, the static
    // stays uninitialised and the next call retries.
    static const MissileLib& lib = open(cfg::missile_str);
    return lib;
}

const MissileLib& MissileLib::open(const std::string& lib_name) {
    // Never destroyed: the libraries are never unloaded, and the objects stay reachable.
    static std::mutex mutex;
    static auto* libs = new std::map<std::string, const MissileLib*>;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = libs->find(lib_name);
    if (it != libs->end()) return *it->second;
    const MissileLib* lib = new MissileLib(lib_name, native::package_path(lib_name));
    libs->emplace(lib_name, lib);
    return *lib;
}

}  // namespace skyrook
