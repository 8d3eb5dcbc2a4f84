/*
 * Reads card dates from tags or track 2 and checks their form, leaving comparison with the
 * transaction date to the caller.
 */
#include "steps/restrictions/RestrictDates.h"

#include <cstring>

#include "store/Conversions.h"
#include "store/EMVDataControl.h"
#include "store/TagIndex.h"
#include "store/TrackFields.h"

namespace {

constexpr int kTrack2MaxBytes = 19;

}  // namespace

// The year byte is not read, so 29 February passes in every year.
bool isValidCardDate(const uint8_t date[3]) {
  const uint8_t month = date[1];
  const uint8_t day = date[2];
  if (month < 0x01 || month > 0x12) return false;
  if (day < 0x01 || day > 0x31) return false;
  if (month == 0x02 && day > 0x29) return false;
  return true;
}

bool readDateTag(const EMVDataControl& data, int index, uint8_t date[3]) {
  uint8_t value[8];
  // A failed read leaves 00 00 00, which isValidCardDate rejects too.
  std::memset(date, 0, 3);
  if (data.getTagData(index, value, sizeof value) != 3) return false;
  std::memcpy(date, value, 3);
  return true;
}

bool trackTwoExpiry(const EMVDataControl& data, uint8_t date[3]) {
  uint8_t track[256];
  int length = data.getTagData(TAG_Track2EquivalentData, track, sizeof track);
  if (length <= 0) return false;
  // Nineteen bytes become 38 characters, exactly what text holds.
  if (length > kTrack2MaxBytes) length = kTrack2MaxBytes;
  char text[2 * kTrack2MaxBytes];
  const int characters = bin_to_hexstr(track, length, text, sizeof text);
  if (characters <= 0) return false;

  char pan[TRACK_PAN_MAX_DIGITS];
  uint16_t panLength = 0;
  char expiry[4];
  char serviceCode[3];
  if (track2_split(pan, &panLength, expiry, serviceCode, text, characters) != 1) return false;
  uint8_t yearMonth[2];
  if (hexstr_to_bin(expiry, 4, yearMonth, sizeof yearMonth, 0) != 2) return false;
  if (yearMonth[1] < 0x01 || yearMonth[1] > 0x12) return false;
  date[0] = yearMonth[0];
  date[1] = yearMonth[1];
  // Track 2 gives no day, so the card lasts through its month: 2512 becomes 25 12 31. The day need
  // not exist in the month, as it is only compared.
  date[2] = 0x31;
  return true;
}
