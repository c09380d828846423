// The aircraft handed to the sensors and the agents: a non-owning view, in index order, of the
// world's own list or of a list a caller assembled (the Python face).
//
// An assembled list may hold entries that are no aircraft (null, with the name of the type
// that stood there): a routine that reaches one raises AttributeError for the attribute it
// reads first, as a run of the routine over such a list would; no null pointer is followed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"

namespace skyrook {

class FighterAgent;

// The error of reading `attribute` of an object of type `type_name` that lacks it.
inline AttributeError no_attribute(const std::string& type_name, const std::string& attribute) {
    return AttributeError("'" + type_name + "' object has no attribute '" + attribute + "'");
}

class FighterList {
public:
    FighterList(const std::vector<std::unique_ptr<FighterAgent>>& v)  // NOLINT(implicit)
        : owned_(v.data()), size_(v.size()) {}
    FighterList(const std::vector<FighterAgent*>& v,  // NOLINT(implicit)
                const std::vector<std::string>* type_names = nullptr)
        : raw_(v.data()), size_(v.size()), type_names_(type_names) {}

    std::size_t size() const { return size_; }
    // Entry i (i < size()); null for an entry that is no aircraft.
    FighterAgent* get(std::size_t i) const { return owned_ ? owned_[i].get() : raw_[i]; }
    // Entry i for a routine that reads its `attribute` first; AttributeError when it is no
    // aircraft.
    FighterAgent& entry(std::size_t i, const char* attribute) const;

    // Python list indexing: negative counts from the end; std::out_of_range (IndexError) outside.
    FighterAgent& at(long long i) const;
    // As `at`, TypeError for None.
    FighterAgent& at(const std::optional<int>& i) const;

private:
    const std::unique_ptr<FighterAgent>* owned_ = nullptr;
    FighterAgent* const* raw_ = nullptr;
    std::size_t size_ = 0;
    const std::vector<std::string>* type_names_ = nullptr;  // per entry, for the null ones
};

}  // namespace skyrook
