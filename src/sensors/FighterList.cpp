/*
 * Resolves an index to an aircraft, or raises the error that Python code would give for a bad
 * index or an entry that is no aircraft.
 */
#include "sensors/FighterList.h"

#include <stdexcept>

namespace skyrook {

FighterAgent& FighterList::entry(std::size_t i, const char* attribute) const {
    FighterAgent* f = get(i);
    if (!f) {
        const bool named = type_names_ && i < type_names_->size() && !(*type_names_)[i].empty();
        throw no_attribute(named ? (*type_names_)[i] : std::string("NoneType"), attribute);
    }
    return *f;
}

FighterAgent& FighterList::at(long long i) const {
    const long long n = static_cast<long long>(size_);
    // With 4 entries, -1 becomes 3, while -5 becomes -1 and is rejected below.
    if (i < 0) i += n;
    if (i < 0 || i >= n) throw std::out_of_range("list index out of range");
    return entry(static_cast<std::size_t>(i), "index");
}

FighterAgent& FighterList::at(const std::optional<int>& i) const {
    if (!i) throw TypeError("list indices must be integers or slices, not NoneType");
    return at(static_cast<long long>(*i));
}

}  // namespace skyrook
