#include "steps/completion/PseudoTrack.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/KernelLog.h"
#include "common/LogMasking.h"
#include "steps/shared/RiskTagAccess.h"
#include "store/Conversions.h"
#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"
#include "store/TrackFields.h"

namespace {

// The most characters a track image may have, sentinels and LRC included (ISO/IEC 7813 track 1
// holds 79 characters, track 2 holds 40).
constexpr int kTrack1Area = 80;
constexpr int kTrack2Area = 40;

constexpr int kExpressPayTrack1Length = 62;
constexpr int kExpressPayTrack2Length = 39;
constexpr int kExpressPayPanCharacters = 15;
constexpr int kNameCharacters = 21;
constexpr int kMaxUnpredictableNumber = 8;
constexpr int kTrack1DataMax = 76;
constexpr int kTrack2DataMax = 19;

// A track image built in a fixed area. Every write is checked against the area; one that does not
// fit marks the image as too long and changes nothing.
class TrackImage {
 public:
  TrackImage(int area, char background) : area_(area) { std::memset(text_, background, sizeof text_); }

  void put(int position, const char* chars, int count) {
    if (count <= 0) return;
    if (position < 0 || position > area_ - count) {
      tooLong_ = true;
      return;
    }
    std::memcpy(text_ + position, chars, static_cast<size_t>(count));
  }
  void put(int position, char c) { put(position, &c, 1); }
  // Copies up to count characters of source from offset on, as far as the source reaches.
  void copy(int position, const char* source, int sourceLength, int offset, int count) {
    if (offset < 0 || offset >= sourceLength) return;
    put(position, source + offset, count < sourceLength - offset ? count : sourceLength - offset);
  }
  // Writes the end sentinel at position, with the LRC behind it when asked; the image length, or
  // -1 when the image does not fit the area.
  int finish(int position, bool withLrc) {
    const int length = position + (withLrc ? 2 : 1);
    if (tooLong_ || position < 0 || length > area_) return -1;
    text_[position] = '?';
    if (withLrc) text_[position + 1] = static_cast<char>(calc_lrc(reinterpret_cast<const uint8_t*>(text_), position + 1));
    return length;
  }
  const char* text() const { return text_; }

 private:
  char text_[kTrack1Area];
  int area_;
  bool tooLong_ = false;
};

// The value of a tag into out (capacity bytes); its length, 0 when absent or longer.
int tagValue(const EMVDataControl& data, int index, uint8_t* out, int capacity) {
  return data.getTagData(index, out, capacity);
}

// The value as upper-case hexadecimal text; the number of characters.
int hexText(const uint8_t* bytes, int count, char* out, int capacity) {
  const int n = bin_to_hexstr(bytes, count, out, capacity);
  return n < 0 ? 0 : n;
}

// The last `digits` decimal digits of the value, with leading zeros.
void decimalDigits(uint32_t value, int digits, char* out) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

uint32_t atcValue(const EMVDataControl& data) {
  uint8_t atc[2];
  readTagPrefix(data, TAG_9F36, atc, 2);
  return (static_cast<uint32_t>(atc[0]) << 8) | atc[1];
}

// ATC3 of the D-PAS / ZIP images: 001 when the card gave no ATC.
void atc3(const EMVDataControl& data, char out[3]) {
  if (!data.isTagPresent(TAG_9F36)) {
    std::memcpy(out, "001", 3);
    return;
  }
  decimalDigits(atcValue(data), 3, out);
}

// The service code of the card's Track 2 Equivalent Data; 000 when it has none.
void serviceCodeFrom57(const EMVDataControl& data, char out[3]) {
  std::memcpy(out, "000", 3);
  uint8_t track2[kTrack2DataMax];
  const int length = tagValue(data, TAG_Track2EquivalentData, track2, sizeof track2);
  char text[2 * kTrack2DataMax];
  const int n = hexText(track2, length, text, sizeof text);
  char code[3];
  if (track2_get_service_code(code, text, n) == 3) std::memcpy(out, code, 3);
}

// The expiry YYMM: the first two bytes of 5F24 as hexadecimal.
void expiryYymm(const EMVDataControl& data, char out[4]) {
  uint8_t expiry[2];
  readTagPrefix(data, TAG_ApplicationExpirationDate, expiry, 2);
  hexText(expiry, 2, out, 4);
}

// UN4: the last two bytes of 9F37 as hexadecimal (a one-byte value counts as 00 nn).
void un4(const EMVDataControl& data, char out[4]) {
  uint8_t un[kRiskTagBuffer];
  const int length = tagValue(data, TAG_9F37, un, sizeof un);
  uint8_t last[2] = {0, 0};
  if (length >= 2) {
    last[0] = un[length - 2];
    last[1] = un[length - 1];
  } else if (length == 1) {
    last[1] = un[0];
  }
  hexText(last, 2, out, 4);
}

// AC5: the last three bytes of the cryptogram, big-endian, modulo 100000.
void ac5(const EMVDataControl& data, char out[5]) {
  uint8_t ac[kRiskTagBuffer];
  const int length = tagValue(data, TAG_9F26, ac, sizeof ac);
  uint32_t value = 0;
  for (int i = length >= 3 ? length - 3 : 0; i < length; ++i) value = (value << 8) | ac[i];
  decimalDigits(value % 100000, 5, out);
}

// The first 15 characters of the PAN text, F where the PAN is shorter.
void expressPayPan(const EMVDataControl& data, char out[kExpressPayPanCharacters]) {
  std::memset(out, 'F', kExpressPayPanCharacters);
  uint8_t pan[10];
  const int length = tagValue(data, TAG_PAN, pan, sizeof pan);
  char text[20];
  const int n = hexText(pan, length, text, sizeof text);
  std::memcpy(out, text, static_cast<size_t>(n < kExpressPayPanCharacters ? n : kExpressPayPanCharacters));
}

// The dCVV characters (each digit + '0') from 9F7E, else 9F80; false when the card gave neither.
bool dynamicCvv(const EMVDataControl& data, char out[3]) {
  uint8_t raw[3];
  if (data.isTagPresent(TAG_9F7E)) {
    emv_log("dcvvEnable = true");
    emv_log("Found 9F7E");
    readTagPrefix(data, TAG_9F7E, raw, 3);
  } else if (data.isTagPresent(TAG_9F80)) {
    emv_log("dcvvEnable = true");
    emv_log("Found 9F80");
    readTagPrefix(data, TAG_9F80, raw, 3);
  } else {
    return false;
  }
  log_tag_value("bdcvv:", 0x9F7E, raw, 3);
  for (int i = 0; i < 3; ++i) out[i] = static_cast<char>(raw[i] + 0x30);
  log_tag_value("dcvv:", 0x9F7E, reinterpret_cast<const uint8_t*>(out), 3);
  return true;
}

// The track text for the log: the PAN shown by its first six and last four digits, everything
// after the first field separator but the separators and the end sentinel hidden, no LRC.
std::string maskedTrack(const char* image, int length, bool withLrc) {
  std::string text(image, static_cast<size_t>(withLrc && length > 0 ? length - 1 : length));
  size_t start = 1;
  if (start < text.size() && text[0] == '%') ++start;  // format code
  size_t end = start;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  for (size_t i = start; i < end; ++i) {
    if (i >= start + 6 && i + 4 < end) text[i] = '*';
  }
  for (size_t i = end + 1; i < text.size(); ++i) {
    if (text[i] != '^' && text[i] != '?') text[i] = '*';
  }
  return text;
}

int deliver(const char* name, const char* label, const char* image, int length, bool withLrc, uint8_t* out,
            int capacity, bool logShortBuffer) {
  if (length < 0) {
    emv_log("%s: image longer than a track", name);
    return -1;
  }
  if (out == nullptr || capacity < length) {
    if (logShortBuffer) emv_log("%s: return 0", name);
    return 0;
  }
  std::memcpy(out, image, static_cast<size_t>(length));
  emv_log("%s%s", label, maskedTrack(image, length, withLrc).c_str());
  return length;
}

bool magStripeMode(const EMVDataControl& data) {
  const int kernel = data.kernelID;
  return (kernel == K4_AE || kernel == K6_DPAS) && data.pbocProcessPath == MSD_PATH;
}

int unpredictableNumberBytes(const EMVDataControl& data) {
  const int n = data.unpredictableNumberLength;
  return n < kMaxUnpredictableNumber ? n : kMaxUnpredictableNumber;
}

// ---- ExpressPay -------------------------------------------------------------------------------------

// Expiry YYMM, service code, UN4 and AC5: the 16 characters from at that both ExpressPay tracks
// carry in this order.
void putExpiryServiceUnAc(const EMVDataControl& data, TrackImage& image, int at) {
  char field[5];
  expiryYymm(data, field);
  image.put(at, field, 4);
  serviceCodeFrom57(data, field);
  image.put(at + 4, field, 3);
  un4(data, field);
  image.put(at + 7, field, 4);
  ac5(data, field);
  image.put(at + 11, field, 5);
}

int expressPayTrack1(const EMVDataControl& data, TrackImage& image) {
  char field[kNameCharacters];
  image.put(0, "%B", 2);
  expressPayPan(data, field);
  image.put(2, field, kExpressPayPanCharacters);
  image.put(17, '^');
  std::memset(field, ' ', sizeof field);
  uint8_t name[32];
  const int nameLength = tagValue(data, TAG_5F20, name, sizeof name);
  std::memcpy(field, name, static_cast<size_t>(nameLength < kNameCharacters ? nameLength : kNameCharacters));
  image.put(18, field, kNameCharacters);
  decimalDigits(atcValue(data), 5, field);
  image.put(39, field, 5);
  image.put(44, '^');
  putExpiryServiceUnAc(data, image, 45);
  return image.finish(61, false);
}

int expressPayTrack2(const EMVDataControl& data, TrackImage& image) {
  char field[kExpressPayPanCharacters];
  image.put(0, ';');
  expressPayPan(data, field);
  image.put(1, field, kExpressPayPanCharacters);
  image.put(16, '=');
  putExpiryServiceUnAc(data, image, 17);
  decimalDigits(atcValue(data), 5, field);
  image.put(33, field, 5);
  return image.finish(38, false);
}

// ---- D-PAS / ZIP ------------------------------------------------------------------------------------

int dpasTrack1(const EMVDataControl& data, const char* track1, int length, const char dcvv[3], TrackImage& image) {
  int second = 0;
  int separators = 0;
  for (int i = 0; i < length; ++i) {
    if (track1[i] == '^' && ++separators == 2) {
      second = i;
      break;
    }
  }
  emv_log("Track1 secondSepOffset = %d", second);
  image.put(0, '%');
  if (dcvv == nullptr) {
    image.put(1, track1, length);
    return image.finish(length + 1, true);
  }

  int position;
  if (second <= 43) {
    image.copy(1, track1, length, 0, second + 8);
    image.copy(53, track1, length, second + 8, 5);
    position = 58;
  } else {
    image.copy(1, track1, length, 0, second + 13);
    position = second + 14;
  }
  char field[2 * kMaxUnpredictableNumber];
  image.put(position, dcvv, 3);
  atc3(data, field);
  image.put(position + 3, field, 3);
  position += 6;
  const int unBytes = unpredictableNumberBytes(data);
  uint8_t un[kMaxUnpredictableNumber];
  readTagPrefix(data, TAG_9F37, un, unBytes);
  image.put(position, field, hexText(un, unBytes, field, sizeof field));
  position += 2 * unBytes;
  if (length >= 69) {
    const int from = second + 19 + 2 * unBytes;
    if (from < length) {
      image.put(position, track1 + from, length - from);
      position += length - from;
    }
  }
  return image.finish(position, true);
}

int dpasTrack2(const EMVDataControl& data, const char* text, int length, const char dcvv[3], TrackImage& image) {
  char pan[TRACK_PAN_MAX_DIGITS];
  uint16_t panLength = 0;
  char expiry[4];
  char serviceCode[3];
  if (track2_split(pan, &panLength, expiry, serviceCode, text, length) != 1) {
    emv_log("Track 2 Equivalent Data has no PAN and separator");
    return -2;
  }
  const int p = panLength;
  const bool zip = data.dpasMode == 0;
  image.put(0, ';');
  if (dcvv == nullptr) {
    while (length > 0 && text[length - 1] == 'F') --length;
    if (zip) {
      image.put(1, pan, p);
      image.put(p + 1, '=');
      image.copy(p + 2, text, length, p + 1, length - (p + 1));
      return image.finish(length + 1, true);
    }
    image.put(1, text, length);
    return image.finish(length + 1, true);
  }

  const int afterSeparator = p <= 15 ? 7 : 12;
  if (zip) {
    image.put(1, pan, p);
    image.put(p + 1, '=');
    image.copy(p + 2, text, length, p + 1, afterSeparator);
  } else {
    image.copy(1, text, length, 0, p + 1 + afterSeparator);
  }
  int position = p + 14;
  if (p <= 15) {
    image.copy(25, text, length, p + 8, 5);
    position = 30;
  }
  char field[3];
  image.put(position, dcvv, 3);
  atc3(data, field);
  image.put(position + 3, field, 3);
  uint8_t un[1];
  readTagPrefix(data, TAG_9F37, un, 1);
  char unText[2];
  hexText(un, 1, unText, sizeof unText);
  image.put(position + 6, unText, 2);
  return image.finish(position + 8, true);
}

}  // namespace

int buildPseudoTrack1(const EMVDataControl& data, uint8_t* out, int capacity) {
  static const char kName[] = "emv_generate_pseudo_track1";
  emv_log("%s", kName);
  if (!magStripeMode(data)) return -1;
  if (data.kernelID == K4_AE) {
    if (!data.isTagPresent(TAG_PAN) || !data.isTagPresent(TAG_9F26)) return -1;
    if (out == nullptr || capacity < kExpressPayTrack1Length) {
      emv_log("%s: return 0", kName);
      return 0;
    }
    TrackImage image(kTrack1Area, ' ');
    const int length = expressPayTrack1(data, image);
    return deliver(kName, "Track1:", image.text(), length, false, out, capacity, true);
  }

  uint8_t track1[kTrack1DataMax];
  const int length = tagValue(data, TAG_56, track1, sizeof track1);
  if (length <= 0) return -1;
  char dcvv[3];
  const bool withDcvv = dynamicCvv(data, dcvv);
  TrackImage image(kTrack1Area, withDcvv ? '0' : ' ');
  const int imageLength =
      dpasTrack1(data, reinterpret_cast<const char*>(track1), length, withDcvv ? dcvv : nullptr, image);
  return deliver(kName, "Track1:", image.text(), imageLength, true, out, capacity, true);
}

int buildPseudoTrack2(const EMVDataControl& data, uint8_t* out, int capacity) {
  static const char kName[] = "emv_generate_pseudo_track2";
  emv_log("%s", kName);
  if (!magStripeMode(data)) return -1;
  if (data.kernelID == K4_AE) {
    if (out == nullptr || capacity < kExpressPayTrack2Length) return 0;
    TrackImage image(kTrack2Area, ' ');
    const int length = expressPayTrack2(data, image);
    return deliver(kName, "Track2:", image.text(), length, false, out, capacity, false);
  }

  uint8_t track2[kTrack2DataMax];
  const int length = tagValue(data, TAG_Track2EquivalentData, track2, sizeof track2);
  if (length <= 0) return -1;
  char text[2 * kTrack2DataMax];
  const int textLength = hexText(track2, length, text, sizeof text);
  char dcvv[3];
  const bool withDcvv = dynamicCvv(data, dcvv);
  TrackImage image(kTrack2Area, withDcvv ? '0' : ' ');
  const int imageLength = dpasTrack2(data, text, textLength, withDcvv ? dcvv : nullptr, image);
  if (imageLength == -2) return -1;
  return deliver(kName, "Track2:", image.text(), imageLength, true, out, capacity, true);
}
