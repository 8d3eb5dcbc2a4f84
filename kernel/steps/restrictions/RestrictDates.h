#pragma once

#include <cstdint>

class EMVDataControl;

// Card dates of processing restrictions: YYMMDD in packed BCD (EMV 4.3 Book 3, Annex A, format n
// 6).

// The application's expiry as processing restrictions found it.
struct ExpiryOutcome {
  bool present = false;  // an expiration date was found (5F24, or D-PAS track 2)
  bool expired = false;  // the transaction date is later than it
  uint8_t date[3] = {};
};

// True for a month byte of 01 to 12 and a day byte of 01 to 31 (at most 29 in month 02), compared
// as unsigned bytes as the card gives them; the digits themselves are not checked.
bool isValidCardDate(const uint8_t date[3]);

// Copies a 3-byte date tag into date; false when the tag does not hold exactly three bytes.
bool readDateTag(const EMVDataControl& data, int index, uint8_t date[3]);

// The expiry of the track-2 equivalent data (57) as YY MM 31: the four digits after the field
// separator. False when the data has no separator with an expiry and service code behind it, or the
// month byte is not 01 to 12.
bool trackTwoExpiry(const EMVDataControl& data, uint8_t date[3]);
