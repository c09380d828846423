// Test access to WingBank.so and to the flight model it loaded: the library under test is the
// built package's own WingBank.so, opened through the host-side layer (src/native/), and the
// flight model is whatever AeroCore.so the loader finds for it (LD_LIBRARY_PATH puts the test
// model first); the recording model's controls are reached with dlopen of that same copy.
#ifndef SKYROOK_TESTS_WINGBANK_API_H
#define SKYROOK_TESTS_WINGBANK_API_H

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WingBank.h"
#include "native/FighterPool.h"
#include "fighter_model.h"
#include "recording_model.h"

namespace wbt {

// The package's WingBank.so through the host-side layer, as the world opens it. Opening makes
// one flight-model object outside the pool (the layer's probe); the tests count objects from the
// pool's own, so the probe shifts nothing.
using WingBankApi = skyrook::FighterPool;
inline const WingBankApi& wingbank() { return skyrook::FighterPool::open("WingBank.so"); }

template <typename F>
inline void bind(void* h, F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(h, name));
    if (f == nullptr) {
        std::fprintf(stderr, "missing export %s\n", name);
        std::abort();
    }
}

// The recording flight model's controls, from the AeroCore.so that the loader hands out.
struct RecorderApi {
    decltype(&::RecorderClear) clear = nullptr;
    decltype(&::RecorderEventCount) count = nullptr;
    decltype(&::RecorderGetEvent) get = nullptr;
    decltype(&::RecorderObjectCount) objects = nullptr;
    decltype(&::RecorderIdOf) id_of = nullptr;
    decltype(&::RecorderSetStatus) set_status = nullptr;
    decltype(&::RecorderSetLogging) set_logging = nullptr;

    std::vector<RecEvent> events() const {
        std::vector<RecEvent> v(static_cast<size_t>(count()));
        for (size_t i = 0; i < v.size(); ++i) get(static_cast<int32_t>(i), &v[i]);
        return v;
    }
};

inline const RecorderApi& recorder() {
    static RecorderApi r;
    if (r.clear != nullptr) return r;
    void* h = dlopen("AeroCore.so", RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr || dlsym(h, "RecorderClear") == nullptr) {
        std::fprintf(stderr,
                     "the recording flight model is not first on the search path "
                     "(LD_LIBRARY_PATH): %s\n",
                     h == nullptr ? dlerror() : "AeroCore.so is another flight model");
        std::abort();
    }
    bind(h, r.clear, "RecorderClear");
    bind(h, r.count, "RecorderEventCount");
    bind(h, r.get, "RecorderGetEvent");
    bind(h, r.objects, "RecorderObjectCount");
    bind(h, r.id_of, "RecorderIdOf");
    bind(h, r.set_status, "RecorderSetStatus");
    bind(h, r.set_logging, "RecorderSetLogging");
    return r;
}

// Captures what is written to file descriptor 1. The text is read from the file without
// flushing stdout first, so only what the library flushed itself is seen.
class StdoutCapture {
public:
    StdoutCapture() {
        std::fflush(stdout);
        char name[] = "/tmp/wingbank_stdout_XXXXXX";
        fd_ = mkstemp(name);
        unlink(name);
        saved_ = dup(1);
        dup2(fd_, 1);
    }
    ~StdoutCapture() {
        restore();
        close(fd_);
    }
    std::string text() const {
        std::string s;
        char buf[4096];
        off_t off = 0;
        for (;;) {
            const ssize_t k = pread(fd_, buf, sizeof buf, off);
            if (k <= 0) break;
            s.append(buf, static_cast<size_t>(k));
            off += k;
        }
        return s;
    }
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
    }

private:
    int fd_ = -1;
    int saved_ = -1;
};

// Set once a test of this process has filled the pool.
inline bool g_pool_filled = false;

inline int count_of(const std::string& hay, const std::string& needle) {
    int k = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++k;
    return k;
}

}  // namespace wbt

#endif
