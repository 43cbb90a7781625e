// CRC-16, polynomial 0x8005, MSB first (Crc16_8005.h).
#include "Crc16_8005.h"

namespace crc16 {

uint16_t Vdrn(std::span<const uint8_t> bytes) {
    uint16_t crc = kInit;
    for (uint8_t b : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool feedback = ((crc >> 15) ^ (b >> bit)) & 1;
            crc = static_cast<uint16_t>(crc << 1);
            if (feedback) crc ^= kPoly;
        }
    }
    return crc;
}

}  // namespace crc16
