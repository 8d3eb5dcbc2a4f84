#include "params/TerminalParamTlv.h"

#include <cstring>

#include "common/KernelLog.h"
#include "params/TerminalParamDefaults.h"
#include "store/EMVDataControl.h"

namespace {

// How an item's length is judged.
enum class Rule {
  Exact,         // exactly n bytes, else the item is skipped
  ExactOrEmpty,  // n or 0 bytes, else skipped
  Any,           // any length
  Fits,          // at most n bytes; more refuses the whole list
  Prefix,        // the first n bytes are taken; a shorter item is skipped
  ExactOrEmptyElseRefused,  // n or 0 bytes; any other length refuses the whole list
};

struct TlvRule {
  int tag;
  Rule rule;
  int n;
};

constexpr TlvRule kRules[] = {
    {0x5F2A, Rule::Exact, 2},      {0x5F36, Rule::Exact, 1},      {0x9F16, Rule::ExactOrEmpty, 15},
    {0x9F1A, Rule::Any, 0},        {0x9F1B, Rule::Fits, 4},       {0x9F1C, Rule::ExactOrEmpty, 8},
    {0x9F1E, Rule::Any, 0},        {0x9F33, Rule::Exact, 3},      {0x9F35, Rule::Exact, 1},
    {0x9F40, Rule::Exact, 5},      {0x9F4E, Rule::Fits, 20},      {0x9F66, Rule::Exact, 1},
    {0xDF19, Rule::Exact, 6},      {0xDF20, Rule::Exact, 6},      {0xDF21, Rule::Exact, 6},
    {0xEF01, Rule::Exact, 1},      {0xEF02, Rule::Exact, 1},      {0xEF03, Rule::Exact, 1},
    {0xEF04, Rule::Exact, 1},      {0xEF05, Rule::Exact, 1},      {0xDF8104, Rule::Any, 0},
    {0xDF8105, Rule::Any, 0},      {0xDF811C, Rule::Prefix, 2},   {0xDF811D, Rule::Prefix, 1},
    {0xDF812D, Rule::Exact, 3},    {0xDF8132, Rule::Prefix, 2},   {0xDF8133, Rule::Prefix, 2},
    {0xDF8134, Rule::Prefix, 2},   {0xDF8135, Rule::Prefix, 2},   {0xDF8136, Rule::Prefix, 2},
    {0xDF8137, Rule::Prefix, 1},
    // The PIN pad's key set: applied by the caller (findTerminalParamItem), never stored or logged here.
    {0xDF7F, Rule::ExactOrEmptyElseRefused, 56},
};

// A null result means that the tag is unknown, which nextItem turns into a refusal.
const TlvRule* ruleFor(int tag) {
  for (const TlvRule& r : kRules) {
    if (r.tag == tag) return &r;
  }
  return nullptr;
}

// The value points into the caller's list, so an item is usable only as long as that buffer is.
struct Item {
  int tag;
  const TlvRule* rule;
  const uint8_t* value;
  int length;
};

// Ok means that one item was read and *pos moved behind it. End means that the list finished
// exactly on an item boundary. After Refused, *pos still marks the offending item.
enum class Step { Ok, End, Refused };

// Reads the item at *pos: the first two bytes decide the tag's size (5F, 9F, EF and DF 19/20/21
// two bytes, DF 81 three), the byte after the tag is the length. Refuses unknown tags, items that
// run past the end and values too long for their field.
Step nextItem(const uint8_t* tlv, int length, int* pos, Item* item) {
  if (*pos >= length) return Step::End;
  const uint8_t* p = tlv + *pos;
  const int available = length - *pos;
  if (available < 2) {
    emv_log("terminal param item at %d cut short", *pos);
    return Step::Refused;
  }
  int tagSize = 0;
  if (p[0] == 0x5F || p[0] == 0x9F || p[0] == 0xEF) {
    tagSize = 2;
  } else if (p[0] == 0xDF && (p[1] == 0x19 || p[1] == 0x20 || p[1] == 0x21 || p[1] == 0x7F)) {
    tagSize = 2;
  } else if (p[0] == 0xDF && p[1] == 0x81) {
    tagSize = 3;
  }
  if (tagSize != 0 && available > tagSize) {
    item->tag = tagSize == 2 ? (p[0] << 8 | p[1]) : (p[0] << 16 | p[1] << 8 | p[2]);
    item->rule = ruleFor(item->tag);
  } else {
    item->rule = nullptr;
  }
  if (tagSize != 0 && available <= tagSize) {
    emv_log("terminal param item at %d cut short", *pos);
    return Step::Refused;
  }
  if (item->rule == nullptr) {
    emv_log("invalid tag: %x,%x", p[0], p[1]);
    return Step::Refused;
  }
  item->length = p[tagSize];
  if (item->length > available - tagSize - 1) {
    emv_log("terminal param tag %x: %d bytes run past the end", item->tag, item->length);
    return Step::Refused;
  }
  if (item->rule->rule == Rule::Fits && item->length > item->rule->n) {
    emv_log("terminal param tag %x: %d bytes do not fit", item->tag, item->length);
    return Step::Refused;
  }
  if (item->rule->rule == Rule::ExactOrEmptyElseRefused && item->length != 0 &&
      item->length != item->rule->n) {
    emv_log("terminal param tag %x: %d bytes refused", item->tag, item->length);
    return Step::Refused;
  }
  item->value = p + tagSize + 1;
  *pos += tagSize + 1 + item->length;
  return Step::Ok;
}

bool lengthAccepted(const Item& item) {
  switch (item.rule->rule) {
    case Rule::Exact: return item.length == item.rule->n;
    case Rule::ExactOrEmpty: return item.length == item.rule->n || item.length == 0;
    case Rule::Any: return true;
    case Rule::Fits: return item.length <= item.rule->n;
    case Rule::Prefix: return item.length >= item.rule->n;
    case Rule::ExactOrEmptyElseRefused: return item.length == item.rule->n || item.length == 0;
  }
  return false;
}

// Copies N bytes without looking at item.length, so it relies on lengthAccepted having passed the
// item; an empty item under ExactOrEmpty has to be kept away from it by the caller.
template <size_t N>
void take(uint8_t (&field)[N], const Item& item) {
  std::memcpy(field, item.value, N);
}

void logByte(const char* text, uint8_t value) { emv_log("%s - %x", text, value); }

// A value the store took for its tag, kept as configured; the store's own length check came first.
void keepConfigured(EMVDataControl::ConfiguredValue* configured, const Item& item) {
  if (item.length < 0 || item.length > static_cast<int>(sizeof configured->value)) return;
  configured->length = static_cast<int16_t>(item.length);
  if (item.length > 0) std::memcpy(configured->value, item.value, static_cast<size_t>(item.length));
}

void storeItem(EMVDataControl* data, const Item& item) {
  TerminalParams& p = data->termParams;
  const uint8_t* v = item.value;
  switch (item.tag) {
    case 0x5F2A:
      take(p.transCurrencyCode, item);
      p.transCurrencyCodePresent = 1;
      log_hex("Terminal param -> 5F2A: Transaction Currency Code", v, item.length);
      break;
    case 0x5F36:
      p.transCurrencyExponent = v[0];
      p.transCurrencyExponentPresent = 1;
      logByte("Terminal param -> 5F36: Transaction Currency Exponent", v[0]);
      break;
    case 0x9F16:
      p.merchantIdPresent = 1;
      p.merchantIdLength = static_cast<uint8_t>(item.length);
      if (item.length > 0) take(p.merchantId, item);
      log_hex("Terminal param -> 9F16: Merchant Identification", v, item.length);
      break;
    case 0x9F1A:
      data->putTagData(TAG_9F1A, v, item.length);
      log_hex("Terminal param -> 9F1A: Terminal Country Code", v, item.length);
      break;
    case 0x9F1B:
      if (item.length > 0) std::memcpy(p.floorLimit, v, static_cast<size_t>(item.length));
      p.floorLimitPresent = 1;
      log_hex("Terminal param -> 9F1B: Terminal Floor Limit", v, item.length);
      break;
    case 0x9F1C:
      p.terminalIdPresent = 1;
      p.terminalIdLength = static_cast<uint8_t>(item.length);
      if (item.length > 0) take(p.terminalId, item);
      log_hex("Terminal param -> 9F1C: Terminal Identification", v, item.length);
      break;
    case 0x9F1E:
      data->putTagData(TAG_9F1E, v, item.length);
      log_hex("Terminal param -> 9F1E: IFD Serial Number", v, item.length);
      break;
    case 0x9F33:
      take(p.terminalCapabilities, item);
      log_hex("Terminal param -> 9F33: Terminal Capabilities", v, item.length);
      break;
    case 0x9F35:
      p.terminalType = v[0];
      logByte("Terminal param -> 9F35: Terminal Type", v[0]);
      break;
    case 0x9F40:
      take(p.addTerminalCapabilities, item);
      log_hex("Terminal param -> 9F40: Additional Terminal Capabilities", v, item.length);
      break;
    case 0x9F4E:
      p.merchantNameLocationPresent = 1;
      p.merchantNameLocationLength = static_cast<uint8_t>(item.length);
      if (item.length > 0) std::memcpy(p.merchantNameLocation, v, static_cast<size_t>(item.length));
      log_hex("Terminal param -> 9F4E: Merchant Name and Location", v, item.length);
      break;
    case 0x9F66:
      data->ttq[0] = v[0];
      logByte("Terminal param -> 9F66: TTQ first byte", v[0]);
      break;
    case 0xDF19:
      take(p.defaultContactlessFloorLimit, item);
      p.defaultContactlessFloorLimitEnable = 1;
      log_hex("Terminal param -> DF19: Contactless floor limit", v, item.length);
      break;
    case 0xDF20:
      take(p.defaultContactlessLimit, item);
      p.defaultContactlessLimitEnable = 1;
      log_hex("Terminal param -> DF20: Contactless transaction limit", v, item.length);
      break;
    case 0xDF21:
      take(p.defaultCvmLimit, item);
      p.defaultCvmLimitEnable = 1;
      log_hex("Terminal param -> DF21: CVM limit", v, item.length);
      break;
    case 0xEF01:
      p.statusCheckSupport = v[0];
      logByte("Terminal param -> EF01: Status check support", v[0]);
      break;
    case 0xEF02:
      p.zeroCheckSupport = v[0];
      logByte("Terminal param -> EF02: Zero check support", v[0]);
      break;
    case 0xEF03:
      p.authorizationType = v[0];
      logByte("Terminal param -> EF03: Authorization Type", v[0]);
      break;
    case 0xEF04:
      p.cdcvmSupport = v[0];
      logByte("Terminal param -> EF04: cdcvm Support", v[0]);
      break;
    case 0xEF05:
      p.extendedSelection = v[0];
      logByte("Terminal param -> EF05: extendedSelection", v[0]);
      break;
    case 0xDF8104:
      if (data->putTagData(TAG_DF8104, v, item.length) == 1) keepConfigured(&data->balanceReadBeforeConfig, item);
      log_hex("Terminal param -> DF8104: Balance Read Before Gen AC", v, item.length);
      break;
    case 0xDF8105:
      if (data->putTagData(TAG_DF8105, v, item.length) == 1) keepConfigured(&data->balanceReadAfterConfig, item);
      log_hex("Terminal param -> DF8105: Balance Read After Gen AC", v, item.length);
      break;
    case 0xDF811C:
      take(p.maxTornRecordLife, item);
      log_hex("Terminal param -> DF811C: Max Lifetime of Torn Transaction Log Record",
              p.maxTornRecordLife, 2);
      break;
    case 0xDF811D:
      p.maxNumberTornRecords = v[0];
      logByte("Terminal param -> DF811D: Max Number of Torn Transaction Log Records", v[0]);
      break;
    case 0xDF812D:
      take(p.messageHoldTime, item);
      log_hex("STerminal param -> DF812D: MessageHoldTime", p.messageHoldTime, 3);
      break;
    case 0xDF8132:
      take(p.minRRGracePeriod, item);
      log_hex("Terminal param -> DF8132: Minimum Relay Resistance Grace Period", p.minRRGracePeriod, 2);
      break;
    case 0xDF8133:
      take(p.maxRRGracePeriod, item);
      log_hex("Terminal param -> DF8133: Maximum Relay Resistance Grace Period", p.maxRRGracePeriod, 2);
      break;
    case 0xDF8134:
      take(p.rrExpectedCapduTime, item);
      log_hex("Terminal param -> DF8134: Terminal Expected Transmission Time For Relay Resistance C-APDU",
              p.rrExpectedCapduTime, 2);
      break;
    case 0xDF8135:
      take(p.rrExpectedRapduTime, item);
      log_hex("Terminal param -> DF8135: Terminal Expected Transmission Time For Relay Resistance R-APDU",
              p.rrExpectedRapduTime, 2);
      break;
    case 0xDF8136:
      take(p.rrAccuracyThreshold, item);
      log_hex("Terminal param -> DF8136: Relay Resistance Accuracy Threshold", p.rrAccuracyThreshold, 2);
      break;
    case 0xDF8137:
      p.rrMismatchThreshold = v[0];
      logByte("Terminal param -> DF8137: Relay Resistance Transmission Time Mismatch Threshold", v[0]);
      break;
    default: break;
  }
}

// Compares the raw bytes of the block, so one non-zero byte anywhere is enough for false. The 99
// bytes of the default limits make a freshly defaulted block fail the test.
bool allZero(const TerminalParams& params) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&params);
  for (size_t i = 0; i < sizeof(params); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// A refused list keeps the configuration in force. Every successful load writes the defaults, so an
// all-zero configuration was never loaded: the defaults take its place instead of zero limits.
void keepConfiguration(EMVDataControl* data) {
  if (!allZero(data->termParamsConfig)) return;
  writeTerminalDefaults(&data->termParamsConfig, TerminalDefaults::Tlv);
  // The working copy is tested on its own, so values it already holds are not overwritten.
  if (allZero(data->termParams)) writeTerminalDefaults(&data->termParams, TerminalDefaults::Tlv);
}

}  // namespace

int loadTerminalParamTlv(EMVDataControl* data, const uint8_t* tlv, int length) {
  if (tlv == nullptr && length > 0) return -1;
  if (length < 0) length = 0;

  // The whole list is checked first, so a bad item never leaves half a configuration behind.
  Item item;
  Step step;
  int pos = 0;
  while ((step = nextItem(tlv, length, &pos, &item)) == Step::Ok) {
  }
  if (step == Step::Refused) {
    keepConfiguration(data);
    return -1;
  }

  static const int kRemoved[] = {TAG_9F1A, TAG_9F1C, TAG_9F1E, TAG_9F4E, TAG_DF8104, TAG_DF8105};
  for (int index : kRemoved) data->removeTag(index);
  data->balanceReadBeforeConfig = EMVDataControl::ConfiguredValue{};
  data->balanceReadAfterConfig = EMVDataControl::ConfiguredValue{};
  resetTerminalParams(data, TerminalDefaults::Tlv);
  pos = 0;
  while (nextItem(tlv, length, &pos, &item) == Step::Ok) {
    if (lengthAccepted(item)) storeItem(data, item);
  }
  commitTerminalParams(data);
  return 0;
}

bool findTerminalParamItem(const uint8_t* tlv, int length, int tag, const uint8_t** value, int* valueLength) {
  if (tlv == nullptr || length <= 0) return false;
  Item item;
  Step step;
  int pos = 0;
  bool found = false;
  while ((step = nextItem(tlv, length, &pos, &item)) == Step::Ok) {
    if (item.tag == tag) {  // the last one counts, as a later item overwrites an earlier one
      *value = item.value;
      *valueLength = item.length;
      found = true;
    }
  }
  return step == Step::End && found;
}

void configuredTornRecordAttr(const EMVDataControl* data, uint8_t* maxRecords, uint16_t* maxLife) {
  // Reads the committed copy, so changes to the working copy have no effect here. The lifetime is
  // stored high byte first: 01 2C gives 300. Both results are 0 when the last load did not supply
  // them, because the defaults do not cover these fields.
  const TerminalParams& p = data->termParamsConfig;
  *maxRecords = p.maxNumberTornRecords;
  *maxLife = static_cast<uint16_t>(p.maxTornRecordLife[0] << 8 | p.maxTornRecordLife[1]);
}
