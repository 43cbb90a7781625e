// The FlashFX Pro 3.0 block-map scheme class (76), base of the FlashFX Pro
// 4.1 classes (210, 212). Layout in FlashFxFrame.h; this class places the
// replacements from the top of the device down in ascending order of the
// bad blocks, after the BMP pair at the highest two adjacent free blocks.
#pragma once
#include <cstdint>

#include "FlashFxFrame.h"

class BBMgrDatalight_v3 : public ffx::Frame {
public:
    BBMgrDatalight_v3(FFX_CTOR_ARGS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    bool BadBlocksReadNotify() override;

    // Builds the map and both BMP pages of every socket; true when the host
    // answered a socket report with stop.
    virtual bool BMPBufferGenerate();
    // Fills map for socket index s and writes the replacements into the
    // socket's list; returns the upper BMP block, or kNoPhysicalBlock when
    // the socket's map cannot be built (the reason posted to the event log).
    virtual uint32_t BlockMapGenerate(int s, uint32_t map[], bool fromTop);

protected:
    BBMgrDatalight_v3(const ffx::Design& design, FFX_CTOR_ARGS);
};
