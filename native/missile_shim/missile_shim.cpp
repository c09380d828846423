// Flat adapter over the missile objects of missile_core: create_ptr makes one object,
// INITIALIZE sets it up, UPDATE advances it. The records cross by value; the adapter keeps no
// state of its own.
//
// missile_core.so is loaded by bare name, so the standard search order applies (LD_LIBRARY_PATH
// first, then this library's RUNPATH $ORIGIN): a user can put another missile model first.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "missile_interface.h"
#include "missile_shim.h"
#include "sibling_library.h"
#include "skyrook_records.h"

namespace {

constexpr const char* kCoreName = "missile_core.so";

// A fault is reported once per kind: a null handle stepped every tick must not flood the console.
void report_once(std::atomic<bool>& done, const char* text, const char* detail = nullptr) {
    if (done.exchange(true)) return;
    if (detail)
        std::printf("missile_shim: %s: %s\n", text, detail);
    else
        std::printf("missile_shim: %s\n", text);
    std::fflush(stdout);
}

std::atomic<bool> g_load_failed{false}, g_entry_missing{false}, g_alloc_failed{false};
std::atomic<bool> g_null_init{false}, g_null_update{false};

}  // namespace

// The bare-name load, then (only if that fails) this library's own folder.
void* load_core() {
    std::string first;
    void* lib = skyrook_native::open_sibling(kCoreName, reinterpret_cast<void*>(&load_core), &first);
    if (!lib) report_once(g_load_failed, "cannot load missile_core.so", first.c_str());
    return lib;
}

extern "C" void* create_ptr(void) {
    // Loaded anew on every call (the loader counts the loads) and never unloaded.
    void* lib = load_core();
    if (!lib) return nullptr;
    using ExportFn = Interface* (*)(void);
    auto fn = reinterpret_cast<ExportFn>(dlsym(lib, kMissileExportName));
    if (!fn) {
        report_once(g_entry_missing, "missile_core.so has no entry \"Export\"");
        return nullptr;
    }
    Interface* obj = fn();
    if (!obj) report_once(g_alloc_failed, "Export returned no missile object");
    return obj;
}

extern "C" std::int32_t INITIALIZE(void* handle, MissileInitial rec) {
    if (!handle) {
        report_once(g_null_init, "INITIALIZE called with a null missile handle; nothing done");
        return 0;
    }
    MissileInitial copy = rec;
    return static_cast<Interface*>(handle)->initialize(&copy);
}

extern "C" MissileDataOut UPDATE(void* handle, MissileDataIn in, MissileDataOut out) {
    if (!handle) {
        report_once(g_null_update, "UPDATE called with a null missile handle; missile reported lost");
        out.M_STATE = 4.0;
        return out;
    }
    // `in` is already the call's private copy of the caller's record (it came by value).
    static_cast<Interface*>(handle)->update(&in, &out);
    return out;
}
