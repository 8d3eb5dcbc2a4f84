#pragma once

#include <cstdint>

class EMVDataControl;

// PayPass data exchange: stores the TLVs of a Tags To Write Before (FF8102) or After (FF8103)
// GENERATE AC value into the store's list of tags to write; a TLV whose tag has a slot replaces it.
void saveTagsToWriteBefore(EMVDataControl* data, const uint8_t* tlvs, int length);
void saveTagsToWriteAfter(EMVDataControl* data, const uint8_t* tlvs, int length);

// Moves the tags of Tags To Read Yet into Data To Send: mode 0 only those with a value (the others
// stay), mode 1 all of them (absent ones as empty, unknown ones dropped).
void c2MoveKnownDataFromReadYetToDataSend(EMVDataControl* data, int mode);

// Collects the PDOL tags the application must still supply; returns missingPdolData (0 or 1).
int MissingPDOLData(EMVDataControl* data, const uint8_t* pdol, int pdolLength);

// Appends the tags of a DOL that are present but empty (except 9F6A) to Data Needed, once each.
void c2CopyEmptyTagToDataNeeded(EMVDataControl* data, const uint8_t* dol, int dolLength);
