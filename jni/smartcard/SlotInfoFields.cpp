/*
 * Copies slot parameters between the native record and its Java mirror object, with one shared
 * field walk that serves both directions through a pair of visitor lambdas.
 */
#include "smartcard/SlotInfoFields.h"

namespace {

// Field names in the record's order.
const char* const kByteFields[] = {"FIDI", "EGT", "WI", "WTX", "EDC", "protocol", "power", "conv", "IFSC"};
const char* const kWordFields[] = {"cwt", "bwt", "nSlotInfoItem"};

// Walks the object's fields, handing each field id with its index to visit; false on a missing one.
template <typename ByteVisit, typename WordVisit>
bool forEachField(JNIEnv* env, jobject object, ByteVisit byteVisit, WordVisit wordVisit) {
  jclass cls = object ? env->GetObjectClass(object) : nullptr;
  if (cls == nullptr) return false;
  bool complete = true;
  // The walk stops at the first missing field because GetFieldID leaves an exception pending.
  // Fields before it have already been copied, so a false result can mean a partly filled target.
  for (int i = 0; i < 9 && complete; ++i) {
    jfieldID f = env->GetFieldID(cls, kByteFields[i], "S");
    if (f != nullptr) byteVisit(i, f);
    complete = f != nullptr;
  }
  for (int i = 0; i < 3 && complete; ++i) {
    jfieldID f = env->GetFieldID(cls, kWordFields[i], "J");
    if (f != nullptr) wordVisit(i, f);
    complete = f != nullptr;
  }
  env->DeleteLocalRef(cls);
  if (!complete && env->ExceptionCheck()) env->ExceptionClear();
  return complete;
}

}  // namespace

bool writeSlotInfo(JNIEnv* env, jobject object, const SmartCardSlotInfoRecord& record) {
  // Indexes 0 to 8 run from FIDI to IFSC, so the struct's byte order and kByteFields must change
  // together. Bytes are unsigned: 0xFE reaches Java as 254, not -2.
  const uint8_t* bytes = &record.FIDI;
  const uint32_t words[3] = {record.cwt, record.bwt, record.nSlotInfoItem};
  return forEachField(
      env, object, [&](int i, jfieldID f) { env->SetShortField(object, f, static_cast<jshort>(bytes[i])); },
      [&](int i, jfieldID f) { env->SetLongField(object, f, static_cast<jlong>(words[i])); });
}

bool readSlotInfo(JNIEnv* env, jobject object, SmartCardSlotInfoRecord& record) {
  uint8_t* bytes = &record.FIDI;
  uint32_t* words[3] = {&record.cwt, &record.bwt, &record.nSlotInfoItem};
  // Narrowing keeps the low bits: a short of 0x01FE is stored as 0xFE, and a long keeps its low 32
  // bits.
  return forEachField(
      env, object, [&](int i, jfieldID f) { bytes[i] = static_cast<uint8_t>(env->GetShortField(object, f)); },
      [&](int i, jfieldID f) { *words[i] = static_cast<uint32_t>(env->GetLongField(object, f)); });
}
