// The partition walks (see PartitionWalk.h). The skipping relies on the list
// being ascending, as the power-up scan reports it; the whole-list searches
// do not.
#include "PartitionWalk.h"

namespace partwalk {

bool BadList::Contains(int64_t block) const {
    if (block < 0 || block > int64_t{0xFFFFFFFF}) return false;
    for (uint32_t i = 0; i < size(); ++i)
        if ((*this)[i] == block) return true;
    return false;
}

uint32_t BadList::CountIn(uint32_t lo, uint32_t hi) const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < size(); ++i) {
        const uint32_t x = (*this)[i];
        if (x >= lo && x <= hi) ++n;
    }
    return n;
}

namespace {

void Store(std::span<uint32_t> map, int64_t logical, int64_t physical, int64_t bound) {
    if (logical < 0 || logical >= static_cast<int64_t>(map.size())) return;
    map[static_cast<size_t>(logical)] = physical < 0 || physical > bound ? kNoBlock : static_cast<uint32_t>(physical);
}

}  // namespace

int64_t SkipWalk(const BadList& bad, const Walk& w, std::span<uint32_t> map) {
    const uint32_t n = bad.size();
    int64_t m = w.physical;
    uint32_t l = 0;
    for (int64_t k = w.first; k <= w.last;) {
        while (l < n && bad[l] < w.start) ++l;
        if (k >= w.pairFirst && k + 1 <= w.pairLast) {
            // A pair takes two good blocks side by side; a pair with a bad
            // block is passed whole, wherever the candidate stands.
            while (bad.Contains(m) || bad.Contains(m + 1)) m += 2;
            while (l < n && bad[l] < m) ++l;
            Store(map, k, m, w.bound);
            Store(map, k + 1, m + 1, w.bound);
            k += 2;
            m += 2;
            continue;
        }
        if (w.skip == Skip::kCursor) {
            while (l < n && bad[l] == m) {
                ++m;
                ++l;
            }
        } else if (l < n || (k >= w.dataFirst && k <= w.dataLast)) {
            while (bad.Contains(m)) {
                ++m;
                ++l;
            }
        }
        Store(map, k, m, w.bound);
        ++k;
        ++m;
    }
    return m;
}

int64_t EfsWalk(const BadList& bad, const EfsLayout& e, std::span<uint32_t> map) {
    const uint32_t n = bad.size();
    const int64_t bound = int64_t{e.deviceBlocks} - 1;
    uint32_t l = 0;
    int64_t m = 0;
    for (uint32_t k = 0; k < e.bootBlocks; ++k) {
        while (l < n && bad[l] == m) {
            ++m;
            ++l;
        }
        Store(map, k, m, bound);
        ++m;
    }
    const uint32_t fsFirst = e.imageStart > e.bootBlocks ? e.imageStart : e.bootBlocks;
    for (uint32_t g = e.bootBlocks; g < fsFirst; ++g) {
        if (!e.gapContinuesBoot) {
            Store(map, g, -1, bound);
            continue;
        }
        while (m < e.deviceStart && l < n && bad[l] == m) {
            ++m;
            ++l;
        }
        Store(map, g, m < e.deviceStart ? m : -1, bound);
        ++m;
    }
    int64_t p = e.deviceStart;
    int64_t last = p - 1;
    for (uint32_t k = fsFirst; k < e.logicalEnd; ++k) {
        for (uint32_t h = l; h < n; ++h) {
            if (bad[h] != p) continue;
            ++p;
            l = h + 1;
            while (l < n && bad[l] == p) {
                ++p;
                ++l;
            }
            break;
        }
        Store(map, k, p, bound);
        last = p;
        ++p;
    }
    return last;
}

}  // namespace partwalk
