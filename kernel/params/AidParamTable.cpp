#include "params/AidParamTable.h"

#include <cstring>

#include "common/KernelLog.h"
#include "params/ParamTlv.h"
#include "store/EMVDataControl.h"

namespace {

enum class ItemResult {
  Done,        // stored, or skipped because the field's rule does not take its length
  UnknownTag,
  TooLong,     // longer than the field it goes to
  TooShort,    // an AID shorter than 5 bytes
};

constexpr int kMinAidLength = 5;

// "the value": any length up to the field's room, copied from the field's first byte.
ItemResult copyValue(const ParamItem& item, uint8_t* field, size_t room) {
  // The cast turns a negative length into a huge one, which ends as TooLong instead of reaching
  // memcpy.
  if (static_cast<size_t>(item.length) > room) return ItemResult::TooLong;
  // A shorter value leaves the rest of the field as it was: a single byte 01 for appVersionNumber,
  // preset to 00 02, gives 01 02.
  if (item.length > 0) std::memcpy(field, item.value, static_cast<size_t>(item.length));
  return ItemResult::Done;
}

// "the value" with a present flag.
ItemResult copyPresentValue(const ParamItem& item, uint8_t* present, uint8_t* field, size_t room) {
  const ItemResult result = copyValue(item, field, room);
  // The flag is raised only after the copy was accepted. An empty value is accepted too: it marks
  // the field present while its bytes stay unchanged.
  if (result == ItemResult::Done) *present = 1;
  return result;
}

// "the value" with a present flag and its length.
ItemResult copyPresentLengthValue(const ParamItem& item, uint8_t* present, uint8_t* length,
                                  uint8_t* field, size_t room) {
  const ItemResult result = copyPresentValue(item, present, field, room);
  // Recorded only once the value is known to fit, so the stored length does not exceed the field's
  // room.
  if (result == ItemResult::Done) *length = static_cast<uint8_t>(item.length);
  return result;
}

// "only an n-byte value": any other length is skipped.
void copyExact(const ParamItem& item, size_t n, uint8_t* present, uint8_t* field) {
  if (static_cast<size_t>(item.length) != n) return;
  // Callers pass null for fields that have no present flag.
  if (present != nullptr) *present = 1;
  std::memcpy(field, item.value, n);
}

// "first value byte": an empty value leaves the field as it is.
void firstByte(const ParamItem& item, uint8_t* field) {
  if (item.length >= 1) *field = item.value[0];
}

// "a value of length 1 or more", with its length.
ItemResult copyNonEmpty(const ParamItem& item, uint8_t* length, uint8_t* field, size_t room) {
  // An empty value returns before anything is written, so a length and value stored earlier both
  // survive.
  if (item.length < 1) return ItemResult::Done;
  const ItemResult result = copyValue(item, field, room);
  if (result == ItemResult::Done) *length = static_cast<uint8_t>(item.length);
  return result;
}

ItemResult storeItem(AidParamEntry& e, AidTableKind kind, const ParamItem& item, bool* aidSupplied) {
  const bool contact = kind == AidTableKind::Contact;
  switch (item.tag) {
    case 0x9F06:
      if (static_cast<size_t>(item.length) > sizeof(e.aid)) return ItemResult::TooLong;
      // A RID and at least one byte: a shorter AID would match every application by its prefix.
      if (item.length < kMinAidLength) {
        emv_log("aid of %d bytes refused", item.length);
        return ItemResult::TooShort;
      }
      e.aidLength = static_cast<uint8_t>(item.length);
      copyValue(item, e.aid, sizeof(e.aid));
      log_hex("get aid", item.value, item.length);
      *aidSupplied = true;
      return ItemResult::Done;
    case 0x50: return copyValue(item, e.appLabel, sizeof(e.appLabel));
    case 0x9F12: return copyValue(item, e.appPreferredName, sizeof(e.appPreferredName));
    case 0x87: firstByte(item, &e.appPriority); return ItemResult::Done;
    case 0x9F1B: copyExact(item, 4, &e.floorLimitPresent, e.floorLimit); return ItemResult::Done;
    case 0xDF11: copyExact(item, 5, &e.tacDefaultPresent, e.tacDefault); return ItemResult::Done;
    case 0xDF13: copyExact(item, 5, &e.tacDenialPresent, e.tacDenial); return ItemResult::Done;
    case 0xDF12: copyExact(item, 5, &e.tacOnlinePresent, e.tacOnline); return ItemResult::Done;
    case 0xDF17: firstByte(item, &e.targetPercent); return ItemResult::Done;
    case 0xDF15: return copyValue(item, e.thresholdValue, sizeof(e.thresholdValue));
    case 0xDF16: firstByte(item, &e.maxTargetPercent); return ItemResult::Done;
    case 0x9F01:
      return copyPresentLengthValue(item, &e.acquirerIdPresent, &e.acquirerIdLength, e.acquirerId,
                                    sizeof(e.acquirerId));
    case 0x9F15: return copyValue(item, e.merchantCategoryCode, sizeof(e.merchantCategoryCode));
    case 0x9F16:
      if (item.length == 15 || item.length == 0) {
        return copyPresentLengthValue(item, &e.merchantIdPresent, &e.merchantIdLength, e.merchantId,
                                      sizeof(e.merchantId));
      }
      return ItemResult::Done;
    case 0x9F09:
    case 0x9F08: return copyValue(item, e.appVersionNumber, sizeof(e.appVersionNumber));
    case 0x9F3C: return copyValue(item, e.refCurrencyCode, sizeof(e.refCurrencyCode));
    case 0x9F3D: firstByte(item, &e.refCurrencyExponent); return ItemResult::Done;
    case 0xDF14: return copyNonEmpty(item, &e.defaultDdolLength, e.defaultDdol, sizeof(e.defaultDdol));
    case 0xDF22: return copyNonEmpty(item, &e.defaultTdolLength, e.defaultTdol, sizeof(e.defaultTdol));
    case 0xDF18: firstByte(item, &e.onlinePinCapable); return ItemResult::Done;
    case 0xDF01: firstByte(item, &e.appSelectionIndicator); return ItemResult::Done;
    case 0x9F7B:
      return copyPresentValue(item, &e.ecTransLimitPresent, e.ecTransLimit, sizeof(e.ecTransLimit));
    case 0xDF20:
      return copyPresentValue(item, &e.contactlessLimitPresent, e.contactlessLimit,
                              sizeof(e.contactlessLimit));
    case 0xDF19:
    case 0xDF8123:
      return copyPresentValue(item, &e.contactlessFloorLimitPresent, e.contactlessFloorLimit,
                              sizeof(e.contactlessFloorLimit));
    case 0xDF21:
    case 0xDF8126: return copyPresentValue(item, &e.cvmLimitPresent, e.cvmLimit, sizeof(e.cvmLimit));
    case 0x9F1C:
      if (item.length == 8 || item.length == 0) {
        return copyPresentLengthValue(item, &e.terminalIdPresent, &e.terminalIdLength, e.terminalId,
                                      sizeof(e.terminalId));
      }
      return ItemResult::Done;
    case 0x9F4E:
      return copyPresentLengthValue(item, &e.merchantNameLocationPresent,
                                    &e.merchantNameLocationLength, e.merchantNameLocation,
                                    sizeof(e.merchantNameLocation));
    case 0x5F2A:
      copyExact(item, 2, &e.transCurrencyCodePresent, e.transCurrencyCode);
      return ItemResult::Done;
    case 0x5F36:
      copyExact(item, 1, &e.transCurrencyExponentPresent, &e.transCurrencyExponent);
      return ItemResult::Done;
    case 0x9F1D:
      return copyNonEmpty(item, &e.ifdSerialNumberLength, e.ifdSerialNumber, sizeof(e.ifdSerialNumber));
    case 0x9F1A:
      return copyPresentValue(item, &e.terminalCountryCodePresent, e.terminalCountryCode,
                              sizeof(e.terminalCountryCode));
    case 0xDF810C:
      if (!contact) return ItemResult::UnknownTag;
      copyExact(item, 1, nullptr, &e.kernelId);
      return ItemResult::Done;
    case 0xDF811B:
      firstByte(item, &e.c2KernelConfiguration);
      if (item.length == 2) e.kernelType = item.value[1];
      return ItemResult::Done;
    case 0xDF8118: copyExact(item, 1, nullptr, &e.c2CvmCapabilityCvmRequired); return ItemResult::Done;
    case 0xDF8119: copyExact(item, 1, nullptr, &e.c2CvmCapabilityNoCvmRequired); return ItemResult::Done;
    case 0x9F6D:
      // Both tables: two bytes are the PayPass mag-stripe application version, one byte the
      // ExpressPay reader capabilities (a terminal that lists its contactless AIDs apart must still
      // be able to offer ExpressPay EMV mode).
      if (!contact && static_cast<size_t>(item.length) > sizeof(e.c2MagstripeAppVersion)) return ItemResult::TooLong;
      if (item.length == 2) {
        copyExact(item, 2, nullptr, e.c2MagstripeAppVersion);
      } else if (item.length == 1) {
        e.c4ReaderCapabilities = item.value[0];
        emv_log("9F6D: Contactless Reader Capabilities(C4) - %x", e.c4ReaderCapabilities);
      }
      return ItemResult::Done;
    case 0xDF811E: firstByte(item, &e.mscvmcCvmRequired); return ItemResult::Done;
    case 0xDF812C: firstByte(item, &e.mscvmcNoCvmRequired); return ItemResult::Done;
    case 0xDF8124:
      return copyPresentValue(item, &e.ctlNoOnDeivceCVMPresent, e.ctlNoOnDeivceCVM,
                              sizeof(e.ctlNoOnDeivceCVM));
    case 0xDF8125:
      return copyPresentValue(item, &e.ctlOnDeivceCVMPresent, e.ctlOnDeivceCVM, sizeof(e.ctlOnDeivceCVM));
    case 0x9F35: copyExact(item, 1, &e.terminalTypePresent, &e.terminalType); return ItemResult::Done;
    case 0x9F33:
      copyExact(item, 3, &e.terminalCapabilitiesPresent, e.terminalCapabilities);
      return ItemResult::Done;
    case 0x9F40:
      copyExact(item, 5, &e.addTerminalCapabilitiesPresent, e.addTerminalCapabilities);
      return ItemResult::Done;
    case 0x9F6E:
      if (item.length == 4) {
        copyExact(item, 4, nullptr, e.c4EnhancedReaderCapabilities);
        log_hex("9F6E: Enhanced Contactless Reader Capabilities(C4)", e.c4EnhancedReaderCapabilities, 4);
      }
      return ItemResult::Done;
    default: return ItemResult::UnknownTag;
  }
}

void setEntryDefaults(AidParamEntry& e) {
  // The caller's entry is an uninitialised local, so this is what sets its present flags and
  // lengths to 0. It must come first, or it would wipe the non-zero defaults below.
  std::memset(&e, 0, sizeof(e));
  e.appVersionNumber[0] = 0x00;
  e.appVersionNumber[1] = 0x02;
  e.c2MagstripeAppVersion[0] = 0x00;
  e.c2MagstripeAppVersion[1] = 0x01;
  e.mscvmcCvmRequired = 0xF0;
  e.mscvmcNoCvmRequired = 0xF0;
  e.kernelType = 0xFF;
}

}  // namespace

void clearAidTable(AidParamList* table) {
  std::memset(table->entries, 0, sizeof(table->entries));
  table->count = 0;
  table->selected = -1;
}

int addAidParam(AidParamList* table, AidTableKind kind, const uint8_t* tlv, int length) {
  if (table->count >= AID_TABLE_SIZE) return -1;
  log_hex("add aid", tlv, length > 0 && tlv != nullptr ? length : 0);

  // Built aside and copied into the free slot only when complete, so a refused entry leaves no trace.
  AidParamEntry entry;
  setEntryDefaults(entry);
  bool aidSupplied = false;
  int pos = 0;
  ParamItem item;
  for (;;) {
    const ParamItemStatus status = nextParamItem(tlv, length, &pos, &item);
    if (status == ParamItemStatus::End) break;
    if (status == ParamItemStatus::Truncated) {
      emv_log("aid param element at %d runs past the end (%d bytes)", pos, length);
      return -1;
    }
    const ItemResult result = storeItem(entry, kind, item, &aidSupplied);
    if (result == ItemResult::UnknownTag) {
      emv_log("invalid tag: %x,%x", item.tagBytes[0], item.secondByte);
      return -1;
    }
    if (result == ItemResult::TooLong) {
      emv_log("aid param tag %x: %d bytes do not fit", item.tag, item.length);
      return -1;
    }
    if (result == ItemResult::TooShort) return -1;
  }
  if (!aidSupplied) return -1;
  table->entries[table->count] = entry;
  table->count = static_cast<uint8_t>(table->count + 1);
  return 0;
}
