// A sensor list whose storage is shared with whoever holds it.
//
// The sensors publish their pictures as lists that readers keep: a guidance routine, a
// read-out or a Python caller takes the list once and sees every later refresh. So a refresh
// empties the list in place and refills it (the storage, and its capacity, stay the same), and
// only renew() (a radar's round reset) gives the owner new, empty storage; a holder of the old
// storage keeps its old contents.
//
// Assigning a vector or an initialiser list sets the contents in place. Copying a LiveList
// copies the contents into new storage: two owners never share one list by accident.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace skyrook {

// The shared storage of one live list (a vector of its own type, so that the bindings can
// give it a Python face without touching std::vector).
template <typename T>
class LiveStore : public std::vector<T> {
public:
    using std::vector<T>::vector;
};

template <typename T>
class LiveList {
public:
    using value_type = T;
    using Store = LiveStore<T>;

    LiveList() : store_(std::make_shared<Store>()) {}
    LiveList(std::initializer_list<T> items) : store_(std::make_shared<Store>(items)) {}
    LiveList(const LiveList& o) : store_(std::make_shared<Store>(*o.store_)) {}
    LiveList& operator=(const LiveList& o) {
        if (this != &o) assign(o.begin(), o.end());
        return *this;
    }
    LiveList& operator=(const std::vector<T>& items) {
        assign(items.begin(), items.end());
        return *this;
    }
    LiveList& operator=(std::initializer_list<T> items) {
        assign(items.begin(), items.end());
        return *this;
    }

    // The storage, for holders that must see later refreshes.
    const std::shared_ptr<Store>& shared() const { return store_; }
    // New, empty storage; holders of the old one keep its contents.
    void renew() { store_ = std::make_shared<Store>(); }

    template <typename It>
    void assign(It first, It last) {
        // Through a copy: the source may be this very storage.
        std::vector<T> tmp(first, last);
        store_->assign(tmp.begin(), tmp.end());
    }

    std::vector<T>& items() { return *store_; }
    const std::vector<T>& items() const { return *store_; }
    operator const std::vector<T>&() const { return *store_; }  // NOLINT(implicit)

    std::size_t size() const { return store_->size(); }
    bool empty() const { return store_->empty(); }
    void clear() { store_->clear(); }
    void push_back(const T& v) { store_->push_back(v); }
    T& operator[](std::size_t i) { return (*store_)[i]; }
    const T& operator[](std::size_t i) const { return (*store_)[i]; }
    auto begin() { return store_->begin(); }
    auto end() { return store_->end(); }
    auto begin() const { return store_->cbegin(); }
    auto end() const { return store_->cend(); }

    friend bool operator==(const LiveList& a, const std::vector<T>& b) { return a.items() == b; }
    friend bool operator==(const LiveList& a, const LiveList& b) { return a.items() == b.items(); }

private:
    std::shared_ptr<Store> store_;
};

}  // namespace skyrook
