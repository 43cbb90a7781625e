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

}  // namespace nandsim
