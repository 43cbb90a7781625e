// Device state files of one socket, as the front end keeps them in a
// directory:
//
//   socketN.img   the whole device as a raw dump: page after page, the main
//                 bytes then the spare bytes of each (blocks x pages x
//                 page bytes; 2048 x 64 x 2176 for the default device)
//   socketN.json  { "bad_blocks": [ 5, 77 ], "faults": [ "program-fail:5", ... ] }
//                 the factory bad blocks and the faults, in the option forms
//
// Loading keeps erased pages out of memory; a loaded page that is not
// erased counts as programmed once.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "nand/faults.h"
#include "nand/geometry.h"
#include "nand/sim_nand.h"

namespace nandsim {

std::string ImagePath(const std::string& dir, uint32_t socket);
std::string RecordPath(const std::string& dir, uint32_t socket);

// Empty when the file is a dump of exactly the device's size; otherwise the
// reason, naming the file.
std::string ImageCheck(const std::string& path, const Geometry& g);
// Throw std::runtime_error on an I/O failure or a file of the wrong size.
// ImageSave writes the file in place; a write-back that must not leave a
// half-written dump goes through FileReplacement.
void ImageSave(const SimNand& dev, const std::string& path);
void ImageLoad(SimNand& dev, const std::string& path);

struct DeviceRecord {
    std::vector<uint32_t> badBlocks;
    std::vector<FaultSpec> faults;
};

// Throws std::invalid_argument naming the source and what is wrong.
DeviceRecord RecordParse(const std::string& text, const Geometry& g, const std::string& source);
DeviceRecord RecordLoad(const std::string& path, const Geometry& g);
std::string RecordText(const SimNand& dev);
// Throws std::runtime_error on an I/O failure.
void RecordSave(const SimNand& dev, const std::string& path);

// Replaces device files all or nothing. Each Stage writes the new file to a
// temporary beside it (".socketN.img.tmp-XXXXXX" in the same directory, so
// the rename is no copy), flushed to the disk; Commit renames each over its
// file, then syncs the directories. A file is either wholly old or wholly
// new at any moment. A Stage that fails throws std::runtime_error naming the
// file; the temporaries not yet renamed are removed when the object goes, so
// a failure before Commit leaves every old file as it was. A link is
// replaced at its target (the loader reads through links).
class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    void StageImage(const SimNand& dev, const std::string& path);
    void StageRecord(const SimNand& dev, const std::string& path);
    // beforeRename: called with each file's path just before its rename.
    void Commit(const std::function<void(const std::string& path)>& beforeRename = {});

private:
    struct Staged {
        std::string temp, target;
        bool renamed;
    };
    void Stage(const std::string& path, const std::function<void(int fd, const std::string& path)>& write);
    std::vector<Staged> m_staged;
};

// A temporary a write-back left behind when it was stopped (never a device file).
bool IsStrayTemporary(const std::string& fileName);
// Removes them from the directory; only while the directory's lock is held.
void StrayTemporariesRemove(const std::string& dir);

}  // namespace nandsim
