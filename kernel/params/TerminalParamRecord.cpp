/*
 * Turns a fixed-layout byte record into the terminal configuration. loadTerminalParamRecord checks
 * the length and the merchant name before it changes anything, then resets the parameters, copies
 * the base fields, and adds each further group that the record is long enough to hold. Most values
 * go into the working copy, termParams, which is committed at the end. The country code, the IFD
 * serial number and the first TTQ byte live in EMVDataControl outside that block, so the reset
 * does not touch them.
 */
#include "params/TerminalParamRecord.h"

#include <cstring>

#include "common/KernelLog.h"
#include "params/TerminalParamDefaults.h"
#include "store/EMVDataControl.h"

namespace {

// Byte offsets of the record.
constexpr int kCountryCode = 0;            // 9F1A, 2
constexpr int kTerminalId = 2;             // 9F1C text, 8
constexpr int kIfdSerialNumber = 10;       // 9F1E text, 8
constexpr int kCurrencyCode = 18;          // 5F2A, 2
constexpr int kCapabilities = 20;          // 9F33, 3
constexpr int kTerminalType = 23;          // 9F35
constexpr int kCurrencyExponent = 24;      // 5F36
constexpr int kAddCapabilities = 25;       // 9F40, 5
// Number of name bytes in use. The name area always takes 20 bytes (31 to 50), so the offsets
// after it do not depend on this value.
constexpr int kMerchantNameLength = 30;
constexpr int kMerchantName = 31;          // 9F4E, 20
constexpr int kTtqFirstByte = 51;
constexpr int kStatusCheck = 52;
constexpr int kUpcashLimit = 53;           // 9F7B, 6
constexpr int kContactlessLimit = 59;      // 6
constexpr int kContactlessFloorLimit = 65; // 6
constexpr int kCvmLimit = 71;              // 6
constexpr int kZeroCheck = 77;
constexpr int kContactlessLimitEnable = 78;
constexpr int kContactlessFloorLimitEnable = 79;
constexpr int kCvmLimitEnable = 80;
constexpr int kFloorLimit = 81;            // 9F1B, 4
constexpr int kFloorLimitPresent = 85;
constexpr int kCtlOnDeviceCvm = 86;        // DF8125, 6
constexpr int kCtlNoOnDeviceCvm = 92;      // DF8124, 6
constexpr int kMerchantId = 98;            // 9F16, 15
constexpr int kMinRRGracePeriod = 113;     // DF8132, 2
constexpr int kMaxRRGracePeriod = 115;     // DF8133, 2
constexpr int kRRExpectedCapdu = 117;      // DF8134, 2
constexpr int kRRExpectedRapdu = 119;      // DF8135, 2
constexpr int kRRAccuracyThreshold = 121;  // DF8136, 2
constexpr int kRRMismatchThreshold = 123;  // DF8137
constexpr int kMaxTornRecordLife = 124;    // DF811C, 2
constexpr int kMaxNumberTornRecords = 126; // DF811D

// A group is read when the record is longer than the number in its heading.
constexpr int kLimitsGroupAbove = 76;
// Each of these numbers is the offset of the group's last byte. The limits group ends with the CVM
// limit at 71 + 6 - 1 = 76, so a record needs at least 77 bytes for it. A field added to a group
// has to move its number too, or the copy would run past a short record.
constexpr int kSwitchesGroupAbove = 80;
constexpr int kFloorLimitGroupAbove = 85;
constexpr int kPayPassLimitsGroupAbove = 97;
constexpr int kMerchantIdGroupAbove = 112;
constexpr int kRelayResistanceGroupAbove = 126;

constexpr int kTextFieldLength = 8;

// The size of the destination decides how many bytes are read. The record's length is not checked
// here, so callers first make sure that offset + N lies inside it.
template <size_t N>
void copyAt(uint8_t (&field)[N], const uint8_t* record, int offset) {
  std::memcpy(field, record + offset, N);
}

// An 8-byte text field read as a NUL-terminated string: 8 or more characters give the first 8,
// fewer are padded with spaces; false for an empty text.
bool readText8(const uint8_t* record, int offset, uint8_t out[kTextFieldLength]) {
  // All 8 bytes may be text, so the scan stops at 8 even without a NUL. The text T123 gives T123
  // followed by four spaces. An empty text leaves out untouched.
  const uint8_t* text = record + offset;
  size_t n = 0;
  while (n < kTextFieldLength && text[n] != 0) ++n;
  if (n == 0) return false;
  std::memset(out, ' ', kTextFieldLength);
  std::memcpy(out, text, n);
  return true;
}

}  // namespace

int loadTerminalParamRecord(EMVDataControl* data, const uint8_t* record, int length) {
  if (record == nullptr || length < TERMINAL_RECORD_MIN_LENGTH) return -1;
  TerminalParams& p = data->termParams;
  // This read is covered by the minimum length of 53. The check stands before the reset so that a
  // refusal leaves the old configuration in force.
  const uint8_t nameLength = record[kMerchantNameLength];
  if (nameLength > sizeof(p.merchantNameLocation)) {
    emv_log("terminal param merchant name length %d refused", nameLength);
    return -1;
  }

  emv_log("EMV_TerminalPARAM_Set");
  log_hex("terminal param data", record, length);
  resetTerminalParams(data, TerminalDefaults::Record);

  data->putTagData(TAG_9F1A, record + kCountryCode, 2);

  uint8_t text[kTextFieldLength];
  // With an empty text the id stays absent, because the reset has already zeroed
  // terminalIdPresent.
  if (readText8(record, kTerminalId, text)) {
    p.terminalIdPresent = 1;
    p.terminalIdLength = kTextFieldLength;
    std::memcpy(p.terminalId, text, kTextFieldLength);
  }
  if (readText8(record, kIfdSerialNumber, text)) {
    data->putTagData(TAG_9F1E, text, kTextFieldLength);
  } else {
    // The reset clears only the parameter blocks, so a serial number from an earlier load would
    // stay in the tag store without this.
    data->removeTag(TAG_9F1E);
  }

  copyAt(p.transCurrencyCode, record, kCurrencyCode);
  p.transCurrencyCodePresent = 1;
  copyAt(p.terminalCapabilities, record, kCapabilities);
  p.terminalType = record[kTerminalType];
  p.transCurrencyExponent = record[kCurrencyExponent];
  p.transCurrencyExponentPresent = 1;
  copyAt(p.addTerminalCapabilities, record, kAddCapabilities);
  // The name counts as present even with length 0.
  p.merchantNameLocationPresent = 1;
  p.merchantNameLocationLength = nameLength;
  if (nameLength > 0) std::memcpy(p.merchantNameLocation, record + kMerchantName, nameLength);
  // Only the first byte comes from the record; the rest of ttq is left alone.
  data->ttq[0] = record[kTtqFirstByte];
  p.statusCheckSupport = record[kStatusCheck];

  if (length > kLimitsGroupAbove) {
    copyAt(p.upcashTransLimit, record, kUpcashLimit);
    copyAt(p.defaultContactlessLimit, record, kContactlessLimit);
    copyAt(p.defaultContactlessFloorLimit, record, kContactlessFloorLimit);
    copyAt(p.defaultCvmLimit, record, kCvmLimit);
    // A record of 77 to 80 bytes carries the limits but not their switches, so sending the limits
    // turns all four on. From 81 bytes the record's own switch bytes replace these values.
    p.zeroCheckSupport = 1;
    p.defaultContactlessLimitEnable = 1;
    p.defaultContactlessFloorLimitEnable = 1;
    p.defaultCvmLimitEnable = 1;
  }
  if (length > kSwitchesGroupAbove) {
    p.zeroCheckSupport = record[kZeroCheck];
    p.defaultContactlessLimitEnable = record[kContactlessLimitEnable];
    p.defaultContactlessFloorLimitEnable = record[kContactlessFloorLimitEnable];
    p.defaultCvmLimitEnable = record[kCvmLimitEnable];
  }
  if (length > kFloorLimitGroupAbove) {
    copyAt(p.floorLimit, record, kFloorLimit);
    p.floorLimitPresent = record[kFloorLimitPresent];
  }
  if (length > kPayPassLimitsGroupAbove) {
    // Shorter records keep the 99 99 99 99 99 99 written by the reset. A record of 100 bytes gets
    // this group, while its bytes 98 and 99 are ignored because the next group is incomplete.
    copyAt(p.ctlOnDeivceCVM, record, kCtlOnDeviceCvm);
    copyAt(p.ctlNoOnDeivceCVM, record, kCtlNoOnDeviceCvm);
  }
  if (length > kMerchantIdGroupAbove) {
    copyAt(p.merchantId, record, kMerchantId);
    p.merchantIdPresent = 1;
    p.merchantIdLength = sizeof(p.merchantId);
  }
  if (length > kRelayResistanceGroupAbove) {
    // Without this group the relay-resistance defaults stay and both torn-record fields remain
    // zero.
    copyAt(p.minRRGracePeriod, record, kMinRRGracePeriod);
    copyAt(p.maxRRGracePeriod, record, kMaxRRGracePeriod);
    copyAt(p.rrExpectedCapduTime, record, kRRExpectedCapdu);
    copyAt(p.rrExpectedRapduTime, record, kRRExpectedRapdu);
    copyAt(p.rrAccuracyThreshold, record, kRRAccuracyThreshold);
    p.rrMismatchThreshold = record[kRRMismatchThreshold];
    copyAt(p.maxTornRecordLife, record, kMaxTornRecordLife);
    p.maxNumberTornRecords = record[kMaxNumberTornRecords];
  }

  // The reset also cleared the configured copy, so leaving this out would drop the configuration
  // altogether.
  commitTerminalParams(data);
  return 0;
}
