// The partition schemes' shared layer (BBMgr_PartitionMaps.h): settings
// checks, mark tables, the maps and the per-partition walk with its check.
#include "BBMgr_PartitionMaps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LM_Phapi.h"

namespace partlayer {

namespace {

constexpr uint16_t kMarkEnd = 15;

bool Used(const PartitionSet& s, uint32_t i) { return s.allUsed || s.start[i] != kUnused; }
// The blocks a used partition holds: Start ... End, none when End < Start.
bool Holds(const PartitionSet& s, uint32_t i) { return s.end[i] >= s.start[i]; }

}  // namespace

void Raise(FlashProgAPI& host, uint32_t code, uint16_t line, const char* file, const char* msg) {
    host.ExceptionThrow(code, line, file, msg);
    std::abort();  // the host never returns from a raise
}

void RaiseUnexpected(FlashProgAPI& host, uint16_t line, const char* file, const char* key) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "Unexpected setting for %s", key);
    host.ExceptionThrow(ERR_SPECIAL_FEATURE, line, file, msg);
    std::abort();
}

KeyName::KeyName(const char* format, int number) { std::snprintf(text, sizeof text, format, number); }

void CheckPartitionSet(FlashProgAPI& host, const char* file, const KeyNames& keys, const PartitionSet& s,
                       uint32_t devBlocks, uint32_t dataOffsetBlocks, Order order) {
    int64_t prev = -1;  // the last used partition before i
    for (uint32_t i = 0; i < s.count; ++i) {
        if (!Used(s, i)) continue;
        const KeyName key(keys.start, keys.firstNumber + static_cast<int>(i));
        if (s.start[i] > devBlocks)
            Raise(host, ERR_SPECIAL_FEATURE, __LINE__, file, "Partition Start Address is invalid value.");
        if (uint64_t{s.start[i]} + s.length[i] > devBlocks)
            Raise(host, ERR_SPECIAL_FEATURE, __LINE__, file, "Partition Length is invalid value.");
        // End at least Start - 1 (the pad counts are block counts), and the
        // data inside the partition's own walk: Length <= span - D.
        const int64_t span = int64_t{s.end[i]} - s.start[i] + 1;
        const int64_t room = span - dataOffsetBlocks;
        if (span < 0 || int64_t{s.length[i]} > (room > 0 ? room : 0))
            Raise(host, ERR_SPECIAL_FEATURE, __LINE__, file, "Partition Length is invalid value.");
        for (uint32_t j = 0; j < i; ++j) {
            if (Used(s, j) && Holds(s, i) && Holds(s, j) && s.start[i] <= s.end[j] && s.start[j] <= s.end[i])
                RaiseUnexpected(host, __LINE__, file, key.text);
        }
        if (order == Order::kAscendingPrefix && i > 0 && !Used(s, i - 1)) RaiseUnexpected(host, __LINE__, file, key.text);
        if (order != Order::kAny && prev >= 0) {
            const uint32_t p = static_cast<uint32_t>(prev);
            if (s.start[i] < uint64_t{s.start[p]} + s.length[p]) RaiseUnexpected(host, __LINE__, file, key.text);
        }
        prev = i;
    }
    if (order == Order::kAscendingPrefix && prev < 0)
        RaiseUnexpected(host, __LINE__, file, KeyName(keys.start, keys.firstNumber).text);
}

MarkKeys ReadMarkKeys(FlashProgAPI& host) {
    MarkKeys k;
    uint32_t v = 0;
    if (host.SFValueGet("Special BB Mark Valid", &v)) k.valid = v;
    if (host.SFValueGet("Bad Block Marker Offset", &v)) k.offset = v;
    if (host.SFValueGet("Bad Block Mark Masks", &v)) k.masks = v;
    return k;
}

uint16_t* KeyedMarkTable(FlashProgAPI& host, const char* file, uint32_t entries, const MarkGeometry& g,
                         const MarkKeys& keys) {
    if (g.wordSize != 1 && g.wordSize != 2)
        Raise(host, ERR_SPECIAL_FEATURE, __LINE__, file, "device data width specified niether 16 nor 8!?");
    // Only entries 0 .. entries - 2 are mark entries; the last holds the end code.
    if (keys.valid != 0 && keys.offset + uint64_t{1} >= entries)
        RaiseUnexpected(host, __LINE__, file, "Bad Block Marker Offset");
    if (entries < 2)
        Raise(host, ERR_SPECIAL_FEATURE, __LINE__, file, "Spare area too small for the bad block mark table");
    auto* t = static_cast<uint16_t*>(host.MemAlloc(entries * 2));
    if (t == nullptr) Raise(host, ERR_SPECIAL_FEATURE, __LINE__, file, "Not enough memory for the bad block mark table");
    std::memset(t, 0, entries * size_t{2});
    t[entries - 1] = kMarkEnd;
    const bool bus8 = g.wordSize == 1;
    const bool entry5 = bus8 ? g.mainWords == 512 : g.mainWords == 256;
    const uint16_t plain = bus8 ? 3 : 1;
    uint16_t code = plain;
    if (!bus8 && keys.valid != 0 && keys.masks == 1) code = 3;
    if (!bus8 && keys.valid != 0 && keys.masks == 2) code = 5;
    t[0] = code;
    if (entry5 && entries > 6) t[5] = code;
    if (keys.valid != 0) t[keys.offset] = code;
    return t;
}

uint16_t* FixedMarkTable(FlashProgAPI& host, const char* file, const FixedMarks& f, uint32_t wordSize) {
    auto* t = static_cast<uint16_t*>(host.MemAlloc(f.bytes));
    if (t == nullptr) {
        if (f.quietNoMemory) return nullptr;
        Raise(host, ERR_SPECIAL_FEATURE, __LINE__, file, "Not enough memory for the bad block mark table");
    }
    if (wordSize != 1 && wordSize != 2) {
        host.MemFree(t);
        Raise(host, ERR_SPECIAL_FEATURE, __LINE__, file, "device data width specified niether 16 nor 8!?");
    }
    std::memset(t, 0, f.bytes);
    const std::span<const uint16_t> src = wordSize == 1 ? f.bus8 : f.bus16;
    for (size_t i = 0; i < src.size() && (i + 1) * 2 <= f.bytes; ++i) t[i] = src[i];
    return t;
}

void NfcMarkCodes(std::span<uint16_t, kNfcMarkCodes> t, uint32_t wordSize) {
    for (uint16_t& c : t) c = 0;
    if (wordSize == 1) {
        t[0] = 3;
        t[53] = 3;
        t[54] = kMarkEnd;
    } else if (wordSize == 2) {
        t[0] = 1;
        t[5] = 1;
        t[6] = kMarkEnd;
    }
}

}  // namespace partlayer

// ---------------------------------------------------------------- the maps

template <class Base>
BBMgr_PartitionMaps<Base>::~BBMgr_PartitionMaps() {
    for (uint32_t*& map : m_dwBlockMap) {
        if (map != nullptr) this->m_host_p->MemFree(map);
        map = nullptr;
    }
    if (m_special_bbmark_p != nullptr) this->m_host_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
}

template <class Base>
void BBMgr_PartitionMaps<Base>::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (uint32_t i = 0; i < 4; ++i)
        physical[i] = m_dwBlockMap[i] != nullptr && block < this->m_dev_blocks ? m_dwBlockMap[i][block]
                                                                               : partwalk::kNoBlock;
}

template <class Base>
void BBMgr_PartitionMaps<Base>::MapsAllocate(const char* file) {
    const uint64_t bytes = uint64_t{this->m_dev_blocks} * 4;
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_dwBlockMap[i] != nullptr) continue;
        void* map = bytes <= 0xFFFFFFFFu ? this->m_host_p->MemAlloc(static_cast<uint32_t>(bytes)) : nullptr;
        if (map == nullptr)
            partlayer::Raise(*this->m_host_p, ERR_WORKSPACE, __LINE__, file, "Not enough memory for the block maps");
        m_dwBlockMap[i] = static_cast<uint32_t*>(map);
        MapReset(i);
    }
}

template <class Base>
void BBMgr_PartitionMaps<Base>::MapReset(uint32_t socket) {
    if (m_dwBlockMap[socket] == nullptr) return;
    for (uint32_t b = 0; b < this->m_dev_blocks; ++b) m_dwBlockMap[socket][b] = partwalk::kNoBlock;
}

template <class Base>
partwalk::BadList BBMgr_PartitionMaps<Base>::SocketList(uint32_t socket) const {
    return partwalk::BadList(this->m_bad_blk_list_p[socket], this->m_bad_blk_listed[socket]);
}

template <class Base>
void BBMgr_PartitionMaps<Base>::ReportShort(uint32_t socket, int number, const partlayer::SchemeTexts& texts) {
    char line[96];
    std::snprintf(line, sizeof line, texts.shortLine, number, static_cast<int>(BadBlockMgr::SocketNumChange(socket + 1)));
    this->m_host_p->EvtLogPost(line);
    (void)this->m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << socket), 0, 1);
}

template <class Base>
bool BBMgr_PartitionMaps<Base>::SpareCheck(uint32_t socket, const partlayer::Partition& p,
                                           const partlayer::SchemeTexts& texts, uint32_t count) {
    const uint32_t spare = p.span - p.length;
    const bool shortOfBlocks =
        p.signedSpareCheck ? static_cast<int32_t>(count - spare) > 0 : count > spare;
    if (shortOfBlocks) ReportShort(socket, p.number, texts);
    return shortOfBlocks;
}

template <class Base>
void BBMgr_PartitionMaps<Base>::WalkPartition(uint32_t socket, const partlayer::Partition& p,
                                              const partlayer::SchemeTexts& texts, const partwalk::BadList& bad,
                                              bool reported) {
    if (p.end >= this->m_dev_blocks) {
        ExcErrorMsg(ERR_ASSERT, texts.endAssertLine != 0 ? texts.endAssertLine : __LINE__, texts.file,
                    "assert failed: endPart<m_dev_blocks");
        return;
    }
    if (static_cast<int32_t>(p.start) < 0) {
        ExcErrorMsg(ERR_ASSERT, texts.startAssertLine != 0 ? texts.startAssertLine : __LINE__, texts.file,
                    "assert failed: logBlock>=0");
        return;
    }
    partwalk::Walk w;
    w.first = p.start;
    w.last = p.end;
    w.physical = p.physical;
    w.start = p.start;
    w.bound = p.bound;
    w.skip = p.skip;
    w.dataFirst = p.dataFirst;
    w.dataLast = p.dataLast;
    w.pairFirst = p.pairFirst;
    w.pairLast = p.pairLast;
    const std::span<uint32_t> map(m_dwBlockMap[socket], this->m_dev_blocks);
    partwalk::SkipWalk(bad, w, map);
    if (reported || p.dataLast < p.dataFirst) return;
    // The data must end inside the partition; a pair range or a listed block
    // the walk passes over late can push it out while the count passes.
    const uint32_t last = map[static_cast<size_t>(p.dataLast)];
    if (last == partwalk::kNoBlock || last > p.end || last < p.start) ReportShort(socket, p.number, texts);
}

template <class Base>
uint32_t BBMgr_PartitionMaps<Base>::MapPartition(uint32_t socket, const partlayer::Partition& p,
                                                 const partlayer::SchemeTexts& texts, const partwalk::BadList& bad) {
    const uint32_t count = bad.CountIn(p.start, p.end);
    const bool reported = SpareCheck(socket, p, texts, count);
    WalkPartition(socket, p, texts, bad, reported);
    return count;
}

template class BBMgr_PartitionMaps<BBMgr_Skip>;
template class BBMgr_PartitionMaps<BBMgr_Qualcomm>;
