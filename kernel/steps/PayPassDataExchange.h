#pragma once

#include <cstdint>

class EMVDataControl;

// PayPass data exchange: stores the TLVs of a Tags To Write Before (FF8102) or After (FF8103)
// GENERATE AC value into the store's list of tags to write.
void saveTagsToWriteBefore(EMVDataControl* data, const uint8_t* tlvs, int length);
void saveTagsToWriteAfter(EMVDataControl* data, const uint8_t* tlvs, int length);
