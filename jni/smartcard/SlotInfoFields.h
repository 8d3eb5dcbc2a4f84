#pragma once

#include <jni.h>

#include <cstdint>

// The driver's slot parameters as power-on and set-slot-info exchange them (24 bytes).
struct SmartCardSlotInfoRecord {
  uint8_t FIDI, EGT, WI, WTX, EDC, protocol, power, conv, IFSC;
  uint8_t reserved[3];
  uint32_t cwt;
  uint32_t bwt;
  uint32_t nSlotInfoItem;
};
static_assert(sizeof(SmartCardSlotInfoRecord) == 24, "the driver's record is 24 bytes");

// The Java slot-information objects of both contact bridges mirror the record field by field: nine
// short fields for the bytes, three long fields for the 32-bit values. False when the object is
// null or lacks a field (the lookup's exception is cleared).
bool writeSlotInfo(JNIEnv* env, jobject object, const SmartCardSlotInfoRecord& record);
bool readSlotInfo(JNIEnv* env, jobject object, SmartCardSlotInfoRecord& record);
