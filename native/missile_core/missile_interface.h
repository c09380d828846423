// The abstract missile object as the adapter sees it, and the library's one export.
//
// The order of the virtual operations is part of the interface: initialise, update, then the
// (deleting) destructor, which nothing calls.
#pragma once

#include <cstdint>

#include "skyrook_records.h"

class Interface {
public:
    // Set up a new engagement; returns the step mode (1: internal step 0.01 s, 2: 0.005 s).
    virtual std::int32_t initialize(const MissileInitial* rec) = 0;
    // Advance by one step length with the given input and fill `out`.
    virtual void update(const MissileDataIn* in, MissileDataOut* out) = 0;
    virtual ~Interface() = default;
};

// A new missile object (MISSILE), usable as an Interface; null when it cannot be allocated.
extern "C" __attribute__((visibility("default"))) Interface* Export(void);

// Name of the export, for dlsym.
inline constexpr const char* kMissileExportName = "Export";
