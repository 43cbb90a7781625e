// Special bad-block mark descriptors, on the devices and in the image.
//
// A descriptor is an array of u16 entries, entry k for spare bus word k,
// ended by 15: 1 the whole word blank proves the page good, 2 the whole word
// must be blank, 3/4 the same for the low byte, 5/6 for the high byte; any
// other code tests nothing. Blank is all ones in the tested part.
#include <cstdio>

#include "StdNand.h"
#include "nand/NANDHardwareAPI.h"
#include "seams/hw_bus.h"

namespace {

// Judges bad-block marks in two places: on up to four DUTs at once over the gang port, and in the
// page data of the image. Both walks use these code predicates, so a change to the codes affects
// both. On the devices the verdict gathers as one bit per DUT, a set bit meaning bad, and entries
// that test nothing still cost a gang read to keep the index in step with the words delivered. In
// the image each buffer is judged alone, and a failing page is logged and raised.
bool Proves(uint16_t code) { return code == 1 || code == 3 || code == 5; }
bool Demands(uint16_t code) { return code == 2 || code == 4 || code == 6; }
bool Tested(uint16_t code) { return code >= 1 && code <= 6; }

// The compare-mask register for a code (a set bit is ignored).
uint16_t MaskFor(uint16_t code) { return code <= 2 ? 0x0000 : code <= 4 ? 0xFF00 : 0x00FF; }

}  // namespace

// The devices must already be set to deliver spare word firstWord on the next gang read, because
// nothing here sends a command or an address.
uint16_t StdNand::SpecialBBmarkCompare(const uint16_t* desc, uint32_t firstWord) {
    FlashProgAPI* host = m_flashApi_p;
    // Kept because read() rewrites the mask for each tested entry; done() puts it back.
    const uint16_t keptMask = hw::Bus().Read16(m_hostAddr[7]);
    uint32_t flagType = 0;
    const bool special = host->SFValueGet("Bad Block Flag Type", &flagType) && flagType != 0;
    if (special) {
        uint32_t flag = 0;
        if (!host->SFValueGet("Special BB flag", &flag)) Raise(ERR_ALGORITHM, __LINE__, "Cannot find Special BB mark");
        // With a special flag the compare value is the mark itself, so a match means bad, the
        // reverse of the blank test.
        CompareSet(static_cast<uint16_t>(flag));
    }
    auto read = [&](uint16_t code) -> uint16_t {
        CompareMaskSet(MaskFor(code));
        uint16_t r = GangRead() & 0xF;
        // Turns "differs from the flag" into "carries the flag": raw 0b0010 becomes 0b1101, so
        // DUTs 1, 3 and 4 count as marked.
        if (special) r = static_cast<uint16_t>(~r & 0xF);
        return r;
    };
    auto inJob = [&](uint16_t r) {
        uint16_t keep = 0;
        for (uint32_t i = 0; i < 4; ++i)
            if (host->SocketStateGet(BadBlockMgr::SocketNumChange(i + 1)) == SKT_STATE_ACTIVE) keep |= 1u << i;
        // The inversion sets the bit of a socket that reported nothing, so a socket out of the job
        // has to be masked off or it would look marked.
        return static_cast<uint16_t>(r & keep);
    };
    // Common exit of the walk: the compare mask goes back to the caller's value, but the compare
    // register is left at all ones and not at its earlier value.
    auto done = [&](uint16_t r) {
        CompareMaskSet(keptMask);
        CompareSet(0xFFFF);
        return r;
    };

    // The walk never runs past the spare area, whatever the descriptor holds.
    const uint32_t limit = firstWord < m_spareWords ? m_spareWords - firstWord : 0;
    uint32_t k = 0;
    uint16_t result = 0;
    // Leading entries that test nothing are read and dropped, which moves the devices on by one
    // word each.
    for (; k < limit && desc[k] != 15 && !Tested(desc[k]); ++k) GangRead();
    if (k >= limit || desc[k] == 15) return done(0);
    const uint16_t first = desc[k];
    // The first tested entry seeds the result. Starting from 0 instead would make the AND of a
    // proving entry give 0 for every DUT.
    result = read(first);
    if (Proves(first) && result == 0) return done(0);
    for (++k; k < limit; ++k) {
        const uint16_t code = desc[k];
        // A DUT stays bad only while no proving entry is blank for it: 0b0011 followed by 0b0001
        // leaves 0b0001, so the second entry clears DUT 2. A demanding entry ORs instead, so one
        // failure is enough.
        if (Proves(code)) result &= read(code);
        else if (Demands(code)) result |= read(code);
        else GangRead();
        if (special) result = inJob(result);
        const bool oddValue = (code % 2) == 1;
        // Once an odd code leaves no DUT bad the walk ends, and later demanding entries are not
        // read.
        if (oddValue && result == 0) break;
        if (code == 15) break;
    }
    return done(result);
}

void StdNand::CheckImageBadBlkmark(uint32_t words, uint8_t** data, DATA_MODE_E mode, uint32_t blk, uint32_t page,
                                   const uint16_t* desc) {
    // Without spare words in the page data there is no mark to look at.
    if (m_blockProgrammedOnce || words <= m_mainWords) return;
    const uint32_t wordBytes = m_DataWidth / 8u;
    const uint32_t spareOff = m_mainWords * wordBytes;
    // For 1024 + 32 words on a 16-bit device the spare area starts at byte 2048 and holds 64
    // bytes.
    const uint32_t spareBytes = (words - m_mainWords) * wordBytes;  // what the page data holds past the main area
    char line[192];
    // In gang mode only data[3] is examined; otherwise all four buffers are, and null ones are
    // skipped.
    const int first = mode == DATA_MODE_GANG ? 3 : 0;
    for (int b = first; b < 4; ++b) {
        const uint8_t* buf = data[b];
        if (buf == nullptr) continue;
        const uint8_t* spare = buf + spareOff;
        if (desc != nullptr) {
            // The byte or word of entry k, within what the page holds.
            auto blankAt = [&](uint32_t k, uint16_t code) {
                // The entry index counts bus words: entry 5 is byte 5 on an 8-bit device and bytes
                // 10 and 11 on a 16-bit one.
                const uint32_t off = k * wordBytes;
                if (m_DataWidth == 8) {
                    if (code <= 2) {
                        // The 16-bit value starting at the byte: only the bytes the page holds.
                        bool blank = off < spareBytes && spare[off] == 0xFF;
                        if (off + 1 < spareBytes) blank = blank && spare[off + 1] == 0xFF;
                        return blank;
                    }
                    return off < spareBytes && spare[off] == 0xFF;
                }
                if (off + 1 >= spareBytes) return false;
                // The first byte of a pair is the high half of the bus word, the same order
                // PageProgramGang uses when it assembles words.
                const uint8_t hi = spare[off], lo = spare[off + 1];
                if (code <= 2) return hi == 0xFF && lo == 0xFF;
                if (code <= 4) return lo == 0xFF;
                return hi == 0xFF;
            };
            bool demanded = false, bad = false, good = false;
            uint32_t k = 0;
            const uint32_t limit = words - m_mainWords;
            for (; k < limit && desc[k] != 15; ++k) {
                const uint16_t code = desc[k];
                // A blank proving entry settles the page at once, even after demanding entries
                // have passed.
                if (Proves(code) && blankAt(k, code)) {
                    good = true;
                    break;
                }
                if (Demands(code)) {
                    demanded = true;
                    if (!blankAt(k, code)) {
                        bad = true;
                        break;
                    }
                }
            }
            // The page passes when something was demanded and all of it was blank, or when an
            // entry proved it good. What falls through failed a demand, or met no demand and no
            // proof; k is then the entry where the walk stopped.
            if (!good && !bad && demanded) continue;
            if (good) continue;
            if (mode == DATA_MODE_GANG)
                std::snprintf(line, sizeof line,
                              "Datafile has invalid bad block mark: blk=%u, page=%u BBmark != NULL i =  %u\n", blk,
                              page, k);
            else
                std::snprintf(line, sizeof line,
                              "Datafile has invalid bad block mark: blk=%u, page=%u skt=%d BBmark != NULL i =  %u\n",
                              blk, page, b, k);
            m_flashApi_p->EvtLogPost(line);
            Raise(ERR_SPECIAL_FEATURE, __LINE__, line);
        }

        bool reported = false;
        uint32_t adjusted = 0;
        if (m_DataWidth == 8) {
            reported = m_BadBlkmarkOffset < spareBytes && spare[m_BadBlkmarkOffset] != 0xFF;
        } else if (m_bUse8BitBadBlockMarking) {
            // The mark offset counts words, so it is doubled, and the host's answer picks the
            // half: offset 5 gives byte 10, or byte 11 for the low half.
            adjusted = 2 * m_BadBlkmarkOffset + (m_flashApi_p->HostQuery50(8) != 0 ? 1 : 0);
            reported = adjusted < spareBytes && spare[adjusted] != 0xFF;
        } else {
            const uint32_t off = m_BadBlkmarkOffset * 2;
            if (off + 1 < spareBytes) {
                const uint16_t w = static_cast<uint16_t>(spare[off] << 8 | spare[off + 1]);
                // Bits set in the compare mask are ignored. With mask 0xFF00, keep is 0x00FF:
                // 0x12FF passes and 0xFF7F is reported.
                const uint16_t keep = static_cast<uint16_t>(~m_BBMarkCompMask);
                reported = (w & keep) != keep;
            }
        }
        if (!reported) continue;
        std::snprintf(line, sizeof line, "Datafile has invalid bad block mark: blk=%u, page=%u\n", blk, page);
        m_flashApi_p->EvtLogPost(line);
        std::snprintf(line, sizeof line,
                      "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %u, "
                      "m_BadBlkmarkOffset = %u\n",
                      m_DataWidth, m_bUse8BitBadBlockMarking ? 1 : 0, adjusted, m_BadBlkmarkOffset);
        m_flashApi_p->EvtLogPost(line);
        Raise(ERR_SPECIAL_FEATURE, __LINE__, line);
    }
}
