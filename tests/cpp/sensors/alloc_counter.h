// Counts the allocations of the test binary (its operator new is replaced) while counting is on.
#pragma once

namespace sensors_test {

// Runs `fn` and returns how many allocations it made on this thread.
template <typename Fn>
long allocations_of(Fn&& fn);

long& allocation_count();
bool& allocation_counting();

template <typename Fn>
long allocations_of(Fn&& fn) {
    allocation_count() = 0;
    allocation_counting() = true;
    fn();
    allocation_counting() = false;
    return allocation_count();
}

}  // namespace sensors_test
