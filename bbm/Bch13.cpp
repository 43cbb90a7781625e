// GF(2^13), t = 8 BCH check bytes (Bch13.h): the straight t = 8 code of the
// BCH engine, whose generator is the one kCode states.
#include "Bch13.h"

#include "BchEngine.h"

namespace bch13 {

Check Encode(std::span<const uint8_t, 512> sector) {
    Check r{};
    bch::T8Msb().Encode(sector, r);
    return r;
}

}  // namespace bch13
