// The fighter pool: creation of the flight-model objects, initialisation and output.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "WingBank.h"
#include "pool_internal.h"
#include "sibling_library.h"

namespace wingbank {
namespace {

constexpr const char* kModelLibrary = "AeroCore.so";
constexpr const char* kModelEntry = "CreateFighterObj";

FighterModel* g_pool[kPoolSize] = {};

// Objects replaced by a later make_fighter stay alive until the process ends; they are kept
// here so that they stay reachable (the flight-model interface has no release operation).
std::vector<FighterModel*>* g_retired = nullptr;

// One new flight-model object, or null with the reason in *why (a static text or the loader's).
FighterModel* create_object(const char** what, const char** why) {
    // Loaded anew for every object: the loader keeps one copy and counts the loads; the library
    // is never unloaded.
    static std::string load_error;  // keeps the loader's text for the report
    void* lib = skyrook_native::open_sibling(
        kModelLibrary, reinterpret_cast<const void*>(&create_object), &load_error);
    if (lib == nullptr) {
        *what = "cannot load the flight model library AeroCore.so";
        *why = load_error.c_str();
        return nullptr;
    }
    dlerror();
    void* entry = dlsym(lib, kModelEntry);
    if (entry == nullptr) {
        const char* e = dlerror();
        *what = "the flight model library AeroCore.so has no entry CreateFighterObj";
        *why = e != nullptr ? e : "the entry is null";
        return nullptr;
    }
    auto create = reinterpret_cast<CreateFighterObjFn>(entry);
    FighterModel* obj = create();
    if (obj == nullptr) {
        *what = "CreateFighterObj of AeroCore.so returned no object";
        *why = nullptr;
    }
    return obj;
}

void report_failure(const char* what, const char* why) {
    if (why != nullptr && why[0] != '\0')
        say("ERROR: %s: %s\n", what, why);
    else
        say("ERROR: %s\n", what);
}

}  // namespace

FighterModel* pool_slot(int32_t i) { return g_pool[i]; }

void say(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fflush(stdout);
}

bool count_fits(int32_t n) {
    if (n > kPoolSize) {
        say("ERROR: the numfighter is more than %d\n", kPoolSize);
        return false;
    }
    if (n > kRecordMembers) {
        say("ERROR: the numfighter %d is more than the %d fighters of the pool records; nothing "
            "is done\n",
            n, kRecordMembers);
        return false;
    }
    return true;
}

}  // namespace wingbank

using namespace wingbank;

extern "C" {

void make_fighter(void) {
    if (g_retired == nullptr) g_retired = new std::vector<FighterModel*>();
    int empty = 0;
    for (int32_t i = 0; i < kPoolSize; ++i) {
        if (g_pool[i] != nullptr) g_retired->push_back(g_pool[i]);
        const char* what = nullptr;
        const char* why = nullptr;
        g_pool[i] = create_object(&what, &why);
        if (g_pool[i] == nullptr) {
            // The same failure would repeat for every slot: report the first one only.
            if (empty == 0) report_failure(what, why);
            ++empty;
        }
    }
    if (empty > 0)
        say("ERROR: %d of the %d fighter pool slots have no flight-model object\n", empty,
            kPoolSize);
}

void* create_ptr(void) {
    const char* what = nullptr;
    const char* why = nullptr;
    FighterModel* obj = create_object(&what, &why);
    if (obj == nullptr) report_failure(what, why);
    return obj;
}

void MultiInit(int32_t n, const void* init_records) {
    if (!count_fits(n) || n <= 0) return;
    if (init_records == nullptr) {
        say("ERROR: MultiInit was given no initial records\n");
        return;
    }
    // The call's own copy: the caller's records are never changed.
    InitMsg copy[kRecordMembers];
    std::memcpy(copy, init_records, sizeof(InitMsg) * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        FighterModel* obj = g_pool[i];
        if (obj == nullptr) {
            say("ERROR: fighter %d has no flight-model object and is skipped\n", i);
            continue;
        }
        obj->Reset();
        copy[i].fStep = 0.01;
        obj->Initialize(&copy[i]);
    }
}

void MultiOutput(int32_t n, void* out_records) {
    if (!count_fits(n) || n <= 0) return;
    if (out_records == nullptr) {
        say("ERROR: MultiOutput was given no output records\n");
        return;
    }
    auto* out = static_cast<OutMsg*>(out_records);
    for (int32_t i = 0; i < n; ++i) {
        FighterModel* obj = g_pool[i];
        if (obj == nullptr) continue;
        (void)obj->Output(&out[i]);
    }
}

}  // extern "C"
