// Readable bus faults in test failure messages.
#pragma once
#include <cstdio>
#include <ostream>

#include "board/bus_router.h"

namespace boardsim {

inline void PrintTo(const BusFault& f, std::ostream* os) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "{0x%08X, %u, %s}", unsigned{f.addr}, unsigned{f.width}, f.write ? "W" : "R");
    *os << buf;
}

}  // namespace boardsim
