/*
 * Opens a fighter pool library once per name, binds its exports to member pointers and proves that
 * it can make a flight-model object. Exports are resolved before the probe, because the probe is
 * made through one of them.
 */
#include "native/FighterPool.h"

#include <map>
#include <mutex>

#include "native/NativeLib.h"

namespace skyrook {

FighterPool::FighterPool(std::string name, std::string path)
    : name_(std::move(name)), path_(std::move(path)) {
    void* lib = native::open_library(name_, path_, "fighter pool library");
#define SKYROOK_POOL_RESOLVE(e) \
    e##_ = reinterpret_cast<decltype(&::e)>(native::find_entry(lib, name_, path_, #e));
    WINGBANK_ENTRIES(SKYROOK_POOL_RESOLVE)
#undef SKYROOK_POOL_RESOLVE
    probe_ = create_ptr_();
    if (probe_ == nullptr)
        native::object_fault(name_, path_, "AeroCore.so", "CreateFighterObj",
                             "flight model library");
}

const FighterPool& FighterPool::open(const std::string& lib_name) {
    // Never destroyed: the libraries are never unloaded, and the pools stay reachable.
    static std::mutex mutex;
    static auto* pools = new std::map<std::string, const FighterPool*>;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = pools->find(lib_name);
    if (it != pools->end()) return *it->second;
    // A constructor that throws leaves the map untouched, so the next call for this name tries
    // again. The lock is held throughout, so two threads cannot open the same name twice.
    const FighterPool* pool = new FighterPool(lib_name, native::package_path(lib_name));
    pools->emplace(lib_name, pool);
    return *pool;
}

}  // namespace skyrook
