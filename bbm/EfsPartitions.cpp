// The EFS partition design (BBMgr_QualcommEFS.h), shared by schemes 9, 56
// and 43.
#include <cstdio>

#include "BBMgr_QualcommEFS.h"

namespace {
// Each key serves both to look up the setting and as the text raised when its value is out of
// range.
constexpr const char* kKeyDeviceStart = "EFS: Device Start block";
constexpr const char* kKeyImageStart = "EFS: Image Start block";
constexpr const char* kKeyBootSize = "EFS: Boot/Code Partition Size";
}  // namespace

// Both the check in BadBlocksReadNotify and the mapping in MapBlocks take their layout from here,
// so they walk the same partitions. The members must have been set by Initialize.
partwalk::EfsLayout BBMgr_EfsPartitions::Layout() {
    partwalk::EfsLayout e;
    e.bootBlocks = m_boot_size;
    e.imageStart = m_image_start;
    e.deviceStart = m_device_start;
    e.logicalEnd = NumBlocksProgGet();
    e.deviceBlocks = m_dev_blocks;
    e.gapContinuesBoot = DesignEfs().gapContinuesBoot;
    return e;
}

void BBMgr_EfsPartitions::Initialize() {
    const EfsDesign& d = DesignEfs();
    FlashProgAPI& host = *m_host_p;
    BadBlockMgr::Initialize();
    (void)host.SFValueGet(kKeyDeviceStart, &m_device_start);
    (void)host.SFValueGet(kKeyImageStart, &m_image_start);
    (void)host.SFValueGet(kKeyBootSize, &m_boot_size);
    // Equal starts pass; only an image start above the device start is refused.
    if (m_image_start > m_device_start)
        partlayer::Raise(host, ERR_SPECIAL_FEATURE, __LINE__, d.file, "Device FS start is less than the Image FS start.");
    // The reserve is a block count, the file-system start lies on the
    // device, and the region fits there when no block is bad.
    if (m_boot_size > m_device_start) partlayer::RaiseUnexpected(host, __LINE__, d.file, kKeyBootSize);
    // The start is a block index, so on a device of 1000 blocks 999 is the last one accepted.
    if (m_device_start >= m_dev_blocks) partlayer::RaiseUnexpected(host, __LINE__, d.file, kKeyDeviceStart);
    const int64_t fsFirst = m_image_start > m_boot_size ? m_image_start : m_boot_size;
    // Signed, so a file system that starts beyond the programmed blocks gives a negative count and
    // skips the fit test. With an image start of 100, a device start of 120 and 1000 programmed
    // blocks, 900 blocks would have to end at 1020.
    const int64_t fsBlocks = int64_t{NumBlocksProgGet()} - fsFirst;
    if (fsBlocks > 0 && m_device_start + fsBlocks > m_dev_blocks)
        partlayer::RaiseUnexpected(host, __LINE__, d.file, kKeyDeviceStart);
    // Relies on the boot size not exceeding the device start, tested above. Boot size 20 and
    // device start 50 reserve 30 blocks; where the design tests the reserve, 30 bad blocks pass
    // and 31 are reported.
    m_reserve = m_device_start - m_boot_size;
    MapsAllocate(d.file);
    // Blocks between the boot partition and the image start are taken off the program list; the
    // loop is empty when the boot size reaches the image start.
    for (uint32_t b = m_boot_size; b < m_image_start; ++b) host.BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
}

// True means stop, and then this class has built no maps. A problem on one socket doesn't end the
// loop, so the later sockets are still checked and logged.
bool BBMgr_EfsPartitions::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const EfsDesign& d = DesignEfs();
    bool stop = false;
    for (uint32_t s = 0; s < 4; ++s) {
        const int socket = static_cast<int>(SocketNumChange(s + 1));
        const partwalk::BadList bad = SocketList(s);
        char line[128];
        // An empty line stands for no problem. The tests below form one chain, so a socket reports
        // only the first that applies.
        line[0] = '\0';
        if (d.deviceStartTest && bad.size() > 0 && bad.Contains(m_device_start)) {
            std::snprintf(line, sizeof line, "Device FS Start block is bad on DUT %d.", socket);
        } else if (d.reserve == Reserve::kUpToDeviceStart && bad.CountIn(0, m_device_start) > m_reserve) {
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks before the FS start on the device need:%d blocks of "
                          "padding on DUT%d \n",
                          static_cast<int>(m_reserve), socket);
        } else if (d.reserve == Reserve::kWholeList && bad.size() > m_reserve) {
            std::snprintf(line, sizeof line, "Reserved block array too small, need:%d blocks on DUT%d \n",
                          static_cast<int>(bad.size()), socket);
        } else if (partwalk::EfsWalk(bad, Layout(), {}) >= m_dev_blocks) {
            // The file-system region does not bound itself by the device end.
            std::snprintf(line, sizeof line, "File system data runs past the device end on DUT%d \n", socket);
        }
        if (line[0] == '\0') continue;
        m_host_p->EvtLogPost(line);
        // The socket goes in as a bit mask: s = 2 gives 4. A true result lets the job go on to
        // mapping despite the logged problem.
        if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << s), 0, 1)) stop = true;
    }
    if (!stop) MapBlocks();
    return stop;
}

void BBMgr_EfsPartitions::MapBlocks() {
    const partwalk::EfsLayout layout = Layout();
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_dwBlockMap[s] == nullptr) continue;
        MapReset(s);
        // The same walk as in the check, now given a map to fill; MapReset comes first so that no
        // entry of an earlier run remains.
        partwalk::EfsWalk(SocketList(s), layout, {m_dwBlockMap[s], m_dev_blocks});
        if (!layout.gapContinuesBoot) continue;
        // The erase list is the job's, not the socket's: a gap block with no
        // good block below the file-system start on one socket leaves it for
        // every socket.
        for (uint32_t g = m_boot_size; g < m_image_start && g < m_dev_blocks; ++g)
            if (m_dwBlockMap[s][g] == partwalk::kNoBlock) m_host_p->BlockSelectSet(BLOCK_LIST_ERASE, g, false);
    }
}
