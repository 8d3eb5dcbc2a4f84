#include "common/LogMasking.h"

#include <algorithm>

#include "common/KernelLog.h"
#include "store/TlvCursor.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr int kShownLeading = 6;   // digits of a PAN shown at its start
constexpr int kShownTrailing = 4;  // and at its end
// Bounds the recursion of appendTlv, since nesting depth is set by the data received.
constexpr int kMaxTemplateDepth = 8;

void appendNibble(std::string& out, uint8_t nibble) { out.push_back(kDigits[nibble & 0x0F]); }

void appendByte(std::string& out, uint8_t byte) {
  appendNibble(out, byte >> 4);
  appendNibble(out, byte);
}

void appendBytes(std::string& out, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) appendByte(out, bytes[i]);
}

void appendHidden(std::string& out, size_t byteCount) { out.append(byteCount * 2, '*'); }

// For a 16-digit PAN, positions 0 to 5 and 12 to 15 are shown and the six between them are hidden.
bool panDigitShown(int index, int digitCount) {
  return index < kShownLeading || index >= digitCount - kShownTrailing;
}

// Packed digits of a PAN (5A) or of track 2 data (57, 9F6B): the digits before the first half-byte
// above 9 are the PAN; after it a track keeps only its separator D visible, a PAN only its F padding.
void appendPackedPan(std::string& out, const uint8_t* value, int count, bool track) {
  const int nibbles = count * 2;
  auto nibbleAt = [value](int i) -> uint8_t {
    return (i % 2 == 0) ? static_cast<uint8_t>(value[i / 2] >> 4) : static_cast<uint8_t>(value[i / 2] & 0x0F);
  };
  // Finds the PAN's length first, because which digits count as the last four depends on it. A
  // value without any half-byte above 9 is treated as all PAN.
  int end = 0;
  while (end < nibbles && nibbleAt(end) <= 9) ++end;
  for (int i = 0; i < nibbles; ++i) {
    const uint8_t nibble = nibbleAt(i);
    bool shown;
    if (i < end) {
      shown = panDigitShown(i, end);
    } else if (track) {
      // Only the half-byte directly at the end of the PAN can be the separator; expiry, service
      // code and the rest become stars.
      shown = (i == end && nibble == 0x0D);
    } else {
      shown = (nibble == 0x0F);
    }
    if (shown) {
      appendNibble(out, nibble);
    } else {
      out.push_back('*');
    }
  }
}

// Track 1 data (56), ASCII: format code, PAN, '^', name, '^', expiry, service code, discretionary
// data. The format code, the PAN's outer digits and the first separator stay visible.
void appendTrackOne(std::string& out, const uint8_t* value, int count) {
  if (count <= 0) return;
  appendByte(out, value[0]);
  // Without a '^' the whole remainder counts as PAN, so its middle is still hidden. panLength
  // leaves out the format code at position 0.
  int separator = 1;
  while (separator < count && value[separator] != '^') ++separator;
  const int panLength = separator - 1;
  for (int i = 0; i < panLength; ++i) {
    if (panDigitShown(i, panLength)) {
      appendByte(out, value[1 + i]);
    } else {
      appendHidden(out, 1);
    }
  }
  if (separator < count) {
    appendByte(out, value[separator]);
    appendHidden(out, static_cast<size_t>(count - separator - 1));
  }
}

// An ICC public key certificate of the SM form (format 14) carries the PAN in clear in its bytes 2
// to 11: they are hidden as a PAN; the RSA form is enciphered and stays as it is.
constexpr uint8_t kSmIccCertificateFormat = 0x14;
constexpr int kSmCertificatePanBytes = 10;

void appendIccCertificate(std::string& out, const uint8_t* value, int count) {
  if (count <= kSmCertificatePanBytes || value[0] != kSmIccCertificateFormat) {
    appendBytes(out, value, static_cast<size_t>(count));
    return;
  }
  appendByte(out, value[0]);
  appendPackedPan(out, value + 1, kSmCertificatePanBytes, false);
  appendBytes(out, value + 1 + kSmCertificatePanBytes, static_cast<size_t>(count - 1 - kSmCertificatePanBytes));
}

void appendValue(std::string& out, int tag, const uint8_t* value, int count) {
  switch (tag) {
    case 0x9F46:  // ICC public key certificate
    case 0x9F2D:  // ICC PIN encipherment public key certificate
      appendIccCertificate(out, value, count);
      break;
    case 0x5A:
    case 0x9F5E:  // DS ID: the PAN and its sequence number
      appendPackedPan(out, value, count, false);
      break;
    case 0x57:
    case 0x9F6B:
      appendPackedPan(out, value, count, true);
      break;
    case 0x56:
      appendTrackOne(out, value, count);
      break;
    case 0x9F1F:
    case 0x9F20:
    case 0x9F60:    // CVC3 (track 1)
    case 0x9F61:    // CVC3 (track 2)
    case 0x9F7E:    // dCVV
    case 0x9F80:    // dCVV
    case 0xDF812A:  // track 1 discretionary data as the card gave it
    case 0xDF812B:  // track 2 discretionary data as the card gave it
      appendHidden(out, static_cast<size_t>(count));
      break;
    default:
      appendBytes(out, value, static_cast<size_t>(count));
      break;
  }
}

void appendTlv(std::string& out, const uint8_t* data, size_t length, int depth) {
  size_t pos = 0;
  while (pos < length) {
    // Padding between objects (EMV 4.3 Book 3, Annex B).
    if (data[pos] == 0x00 || data[pos] == 0xFF) {
      appendByte(out, data[pos]);
      ++pos;
      continue;
    }
    TlvCursor cursor(data + pos, length - pos);
    TlvItem item;
    // Once an object cannot be parsed, nothing after it can be assigned to a tag, so the whole
    // remainder is hidden rather than printed raw.
    if (cursor.next(&item) != TlvStatus::Ok) {
      appendHidden(out, length - pos);
      return;
    }
    // rawLength covers tag, length and value, so the difference is the tag and length bytes, which
    // stay visible. For 5A 08 and eight value bytes, it is 10 - 8 = 2.
    const size_t header = item.rawLength - item.length;
    appendBytes(out, data + pos, header);
    if (item.constructed()) {
      if (depth < kMaxTemplateDepth) {
        appendTlv(out, item.value, item.length, depth + 1);
      } else {
        appendHidden(out, item.length);
      }
    } else {
      appendValue(out, item.tag, item.value, item.length);
    }
    pos += item.rawLength;
  }
}

// The hidden half-bytes of each hidden object become F, in place; a byte that does not read as
// BER-TLV ends the walk and it and the rest stay as they are.
void hideTlvInPlace(uint8_t* data, size_t length, int depth) {
  size_t pos = 0;
  while (pos < length) {
    if (data[pos] == 0x00 || data[pos] == 0xFF) {
      ++pos;
      continue;
    }
    TlvCursor cursor(data + pos, length - pos);
    TlvItem item;
    if (cursor.next(&item) != TlvStatus::Ok) return;
    uint8_t* value = data + pos + (item.rawLength - item.length);
    if (item.constructed()) {
      if (depth < kMaxTemplateDepth) {
        hideTlvInPlace(value, item.length, depth + 1);
      } else {
        std::fill(value, value + item.length, static_cast<uint8_t>(0xFF));
      }
    } else if (isCardholderDataTag(item.tag)) {
      std::string text;
      appendValue(text, item.tag, value, item.length);
      for (size_t i = 0; i < text.size() && i / 2 < item.length; ++i) {
        if (text[i] != '*') continue;
        value[i / 2] = static_cast<uint8_t>(i % 2 == 0 ? value[i / 2] | 0xF0 : value[i / 2] | 0x0F);
      }
    }
    pos += item.rawLength;
  }
}

void logLine(const char* label, int count, const std::string& hex) {
  emv_log("%s[%d]:%s", label ? label : "", count, hex.c_str());
}

}  // namespace

// Instructions 20 (VERIFY) and 24 (CHANGE REFERENCE DATA) carry PIN data. The class byte is
// ignored, and a command of five bytes or fewer has no data to hide. The APDU trace uses this test
// too.
bool commandCarriesPin(const uint8_t* apdu, int count) {
  return apdu != nullptr && count > 5 && (apdu[1] == 0x20 || apdu[1] == 0x24);
}

bool isCardholderDataTag(int tag) {
  switch (tag) {
    case 0x5A:
    case 0x56:
    case 0x57:
    case 0x9F1F:
    case 0x9F20:
    case 0x9F2D:
    case 0x9F46:
    case 0x9F5E:
    case 0x9F60:
    case 0x9F61:
    case 0x9F6B:
    case 0x9F7E:
    case 0x9F80:
    case 0xDF812A:
    case 0xDF812B:
      return true;
    default:
      return false;
  }
}

void hideCardDataInPlace(uint8_t* tlv, int count) {
  if (tlv == nullptr || count <= 0) return;
  hideTlvInPlace(tlv, static_cast<size_t>(count), 0);
}

std::string maskedCommandHex(const uint8_t* apdu, int count) {
  std::string out;
  if (apdu == nullptr || count <= 0) return out;
  if (commandCarriesPin(apdu, count)) {
    appendBytes(out, apdu, 5);
    appendHidden(out, static_cast<size_t>(count - 5));
  } else {
    appendBytes(out, apdu, static_cast<size_t>(count));
  }
  return out;
}

std::string maskedResponseHex(const uint8_t* response, int count) {
  std::string out;
  if (response == nullptr || count <= 0) return out;
  // A single byte cannot contain a status word, so it is hidden instead of being taken for one.
  if (count < 2) {
    appendHidden(out, static_cast<size_t>(count));
    return out;
  }
  // The status word is not TLV and is kept out of the walk; it is appended in clear afterwards.
  // With only a status word the walk has length 0 and adds nothing.
  appendTlv(out, response, static_cast<size_t>(count - 2), 0);
  appendBytes(out, response + count - 2, 2);
  return out;
}

std::string maskedTlvHex(const uint8_t* tlv, int count) {
  std::string out;
  if (tlv == nullptr || count <= 0) return out;
  appendTlv(out, tlv, static_cast<size_t>(count), 0);
  return out;
}

// For a value whose tag is already known and is not part of the bytes. The value is not parsed, so
// a template passed here is printed without masking its contents.
std::string maskedValueHex(int tag, const uint8_t* value, int count) {
  std::string out;
  if (value == nullptr || count <= 0) return out;
  appendValue(out, tag, value, count);
  return out;
}

// The count is logged as passed in, even when null or empty input leaves the hexadecimal part
// blank.
void log_apdu_command(const char* label, const uint8_t* apdu, int count) {
  logLine(label, count, maskedCommandHex(apdu, count));
}

void log_apdu_response(const char* label, const uint8_t* response, int count) {
  logLine(label, count, maskedResponseHex(response, count));
}

void log_tlv(const char* label, const uint8_t* tlv, int count) {
  logLine(label, count, maskedTlvHex(tlv, count));
}

void log_tag_value(const char* label, int tag, const uint8_t* value, int count) {
  logLine(label, count, maskedValueHex(tag, value, count));
}
