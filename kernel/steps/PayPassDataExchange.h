#pragma once

#include <cstdint>

class EMVDataControl;

// PayPass data exchange: stores the TLVs of a Tags To Write Before (FF8102) or After (FF8103)
// GENERATE AC value into the store's list of tags to write.
void saveTagsToWriteBefore(EMVDataControl* data, const uint8_t* tlvs, int length);
void saveTagsToWriteAfter(EMVDataControl* data, const uint8_t* tlvs, int length);

// Moves the tags of Tags To Read Yet whose values are known into Data To Send (mode 0 or 1).
void c2MoveKnownDataFromReadYetToDataSend(EMVDataControl* data, int mode);

// Collects the PDOL tags the application must still supply; returns missingPdolData (0 or 1).
int MissingPDOLData(EMVDataControl* data, const uint8_t* pdol, int pdolLength);
