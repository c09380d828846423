#include "native/FighterPool.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace skyrook {

const FighterPool& FighterPool::open(const std::string& lib_name) {
    static std::map<std::string, std::unique_ptr<FighterPool>> opened;
    auto it = opened.find(lib_name);
    if (it != opened.end()) return *it->second;
    Dl_info info{};
    std::string dir;
    if (dladdr(reinterpret_cast<const void*>(&FighterPool::open), &info) && info.dli_fname) {
        dir = info.dli_fname;
        dir.resize(dir.rfind('/') + 1);
    }
    auto pool = std::make_unique<FighterPool>();
    pool->path_ = dir + lib_name;
    void* h = dlopen(pool->path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) throw std::runtime_error("cannot load the fighter pool library " + pool->path_);
    auto sym = [&](const char* name) {
        void* p = dlsym(h, name);
        if (!p) throw std::runtime_error(pool->path_ + " has no entry " + name);
        return p;
    };
    for (const char* n : {"MultiInit", "MultiOutput", "UpdateMode0", "UpdateMode1", "UpdateMode2",
                          "UpdateMode3", "GunLockWho", "angle", "Update", "make_fighter"})
        (void)sym(n);
    pool->make_fighter_ = reinterpret_cast<void (*)()>(sym("make_fighter"));
    pool->MultiInit_ = reinterpret_cast<decltype(pool->MultiInit_)>(sym("MultiInit"));
    pool->MultiOutput_ = reinterpret_cast<decltype(pool->MultiOutput_)>(sym("MultiOutput"));
    pool->Update_ = reinterpret_cast<decltype(pool->Update_)>(sym("Update"));
    pool->GunLockWho_ = reinterpret_cast<decltype(pool->GunLockWho_)>(sym("GunLockWho"));
    return *opened.emplace(lib_name, std::move(pool)).first->second;
}

}  // namespace skyrook
