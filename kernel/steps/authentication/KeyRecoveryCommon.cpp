/*
 * Holds the checks the certificate code builds on: PAN and issuer identifier comparison, SHA-1
 * comparison, RSA recovery, SM2 verification, expiry, revocation and masked logging. The functions
 * read the data store and hand back a result without changing the store, so recording a failure or
 * saving a key stays with the caller. Results do not share one meaning: most checks give 1 for
 * good, issuerIdMatches adds -1, and sm2VerifyWithKey gives 0 for a verified signature.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "common/KernelLog.h"
#include "common/LogMasking.h"
#include "rsa.h"
#include "sm2.h"
#include "steps/authentication/KeyRecovery.h"
#include "steps/authentication/KeyRecoveryInternal.h"
#include "store/ByteCompare.h"
#include "store/Conversions.h"
#include "store/DolData.h"
#include "store/TrackFields.h"

namespace keyrecovery {

void tagPrefix(const EMVDataControl* data, int index, uint8_t* dest, int n) {
  std::memset(dest, 0, static_cast<size_t>(n));
  const int length = tagLength(data, index);
  if (length <= 0) return;
  // The read goes through a buffer wider than n because getTagData yields no bytes for a value
  // longer than the room it is given. A 6-byte value with n = 4 therefore still delivers its first
  // 4 bytes.
  uint8_t value[256];
  const int copied = data->getTagData(index, value, sizeof value);
  if (copied <= 0) return;
  std::memcpy(dest, value, static_cast<size_t>(copied < n ? copied : n));
}

bool cardPan(const EMVDataControl* data, bool allowTrack2, uint8_t pan[10]) {
  // The FF fill comes first and supplies the padding: an 8-byte PAN is copied over the front and
  // leaves FF FF behind it, which is the form the certificate's 10-byte field is compared in.
  std::memset(pan, 0xFF, 10);
  TagValue<10> fromPan(data, TAG_PAN);
  if (fromPan.present()) {
    std::memcpy(pan, fromPan.bytes, static_cast<size_t>(fromPan.length));
    return true;
  }
  if (!allowTrack2) return false;
  // Track 2 equivalent data shorter than 20 bytes: the digits before the separator.
  TagValue<19> track2(data, TAG_Track2EquivalentData);
  if (!track2.present()) return false;
  char text[2 * 19];
  const int textLength = bin_to_hexstr(track2.bytes, track2.length, text, sizeof text);
  if (textLength < 0) return false;
  char digits[TRACK_PAN_MAX_DIGITS];
  uint16_t digitCount = 0;
  if (track2_get_pan(digits, &digitCount, text, textLength) != 1) return false;
  // The digits are laid over 20 F characters, so 16 digits become 8 PAN bytes followed by FF FF,
  // the same field the 5A branch builds. The array has no terminator, hence the explicit length of
  // 20 below.
  char field[20];
  std::memset(field, 'F', sizeof field);
  std::memcpy(field, digits, digitCount);
  return hexstr_to_bin(field, 20, pan, 10, 0) == 10;
}

int issuerIdMatches(const uint8_t issuerId[4], const uint8_t pan[4]) {
  uint8_t idNibbles[8];
  uint8_t panNibbles[8];
  for (int i = 0; i < 4; ++i) {
    idNibbles[2 * i] = static_cast<uint8_t>(issuerId[i] >> 4);
    idNibbles[2 * i + 1] = static_cast<uint8_t>(issuerId[i] & 0x0F);
    panNibbles[2 * i] = static_cast<uint8_t>(pan[i] >> 4);
    panNibbles[2 * i + 1] = static_cast<uint8_t>(pan[i] & 0x0F);
  }
  // The identifier holds 3 to 8 digits, padded with F.
  int digits = 0;
  // Searches backwards for the last position that is not F. For 12 34 56 FF the positions 8 and 7
  // are F and position 6 is a digit, so six nibbles are compared with the PAN. The search stops at
  // position 3, so two digits alone do not make an identifier.
  for (int position = 8; position >= 3; --position) {
    if (idNibbles[position - 1] != 0x0F) {
      digits = position;
      break;
    }
  }
  if (digits == 0) return -1;
  return std::memcmp(idNibbles, panNibbles, static_cast<size_t>(digits)) == 0 ? 1 : 0;
}

int sha1Matches(const uint8_t* input, int length, const uint8_t* hash) {
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1Digest(input, length, digest);
  return std::memcmp(digest, hash, SHA1_DIGEST_SIZE) == 0 ? 1 : 0;
}

void logCardBytes(const char* label, const uint8_t* bytes, int length, int panOffset, int staticOffset,
                  int staticLength) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  int i = 0;
  while (i < length) {
    // A negative offset never equals i, so passing -1 switches that mask off. The offset counts
    // from the start of the given bytes: 2 for a recovered certificate, 1 for a hash input that
    // begins at the format byte.
    if (i == panOffset && panOffset + 10 <= length) {
      text += maskedValueHex(0x5A, bytes + i, 10);
      i += 10;
    } else if (i == staticOffset && staticLength > 0 && staticOffset + staticLength <= length) {
      text += maskedTlvHex(bytes + i, staticLength);
      i += staticLength;
    } else {
      text.push_back(kDigits[bytes[i] >> 4]);
      text.push_back(kDigits[bytes[i] & 0x0F]);
      ++i;
    }
  }
  emv_log("%s[%d]:%s", label, length, text.c_str());
}

}  // namespace keyrecovery

int recoverWithKey(const uint8_t* modulus, int modulusLength, const uint8_t* exponent, int exponentLength,
                   uint8_t* output, const uint8_t* input, int length) {
  // An RSA modulus of N bytes has a non-zero first byte; with leading zeros it is a shorter key than
  // its certificate says, and its recovered data could never carry a valid header.
  if (modulusLength <= 0 || modulus[0] == 0) {
    emv_log("RSA key refused, modulus length %d with a leading zero byte", modulusLength);
    return RSA_RESULT_INPUT_NOT_BELOW_MODULUS;
  }
  return RSARecover(modulus, modulusLength, exponent, exponentLength, input, length, output);
}

int recoverWithCapk(EMVDataControl* data, uint8_t* output, const uint8_t* input, int length) {
  const CapkEntry& capk = data->selectedCapk;
  // A stored length larger than its array is turned into 0, which keeps later reads inside the
  // array. For the modulus, recoverWithKey then refuses the zero length.
  const int modulusLength = capk.modullength <= sizeof capk.modulus ? static_cast<int>(capk.modullength) : 0;
  const int exponentLength = capk.exponentLength <= sizeof capk.exponent ? capk.exponentLength : 0;
  return recoverWithKey(capk.modulus, modulusLength, capk.exponent, exponentLength, output, input, length);
}

int sm2VerifyWithKey(const uint8_t* key, int keyLength, const uint8_t* message, int messageLength,
                     const uint8_t* signature, int signatureLength) {
  if (keyLength <= 0 || keyLength % 2 != 0) return SM2_ERR_LOAD;
  const int half = keyLength / 2;
  // The first half is x and the second half y, so a 64-byte key gives 32 bytes each. A result of 0
  // means the signature verified, and callers must compare with 0 rather than treat the result as
  // a truth value.
  return SM2VerifySign(half, key, key + half, messageLength, message, SM2_DEFAULT_USER_ID_LEN,
                       SM2_DEFAULT_USER_ID, signatureLength, signature);
}

int certificateNotExpired(EMVDataControl* data, const uint8_t expiryMMYY[2], uint8_t currentYYMM[2]) {
  currentYYMM[0] = 0;
  currentYYMM[1] = 0;
  keyrecovery::TagValue<3> date(data, TAG_9A);
  if (date.length != 3) return 0;
  currentYYMM[0] = date.bytes[0];
  currentYYMM[1] = date.bytes[1];
  // The bytes are swapped so that the year leads the comparison. Expiry 01 27 becomes 27 01 and
  // ranks after transaction month 26 12; left as MMYY, 01 would be weighed against 26 first.
  const uint8_t expiryYYMM[2] = {expiryMMYY[1], expiryMMYY[0]};
  return date_not_after(expiryYYMM, 0, currentYYMM, 0, 2) == 1 ? 1 : 0;
}

int checkIssuerPKRevoked(EMVDataControl* data, const uint8_t serialNumber[3]) {
  // The lookup key is laid out as RID (bytes 0 to 4), authority key index (5) and serial number (6
  // to 8). All three parts must match an entry, since a serial number alone does not identify a
  // certificate.
  uint8_t entry[sizeof(RevokedCertEntry)];
  std::memcpy(entry, data->selectedCapk.rid, 5);
  entry[5] = data->selectedCapk.capki;
  std::memcpy(entry + 6, serialNumber, 3);
  log_hex("check IssuerPK Revoked", entry, sizeof entry);
  const RevokedCertList& list = data->revokedCertList;
  // Clamping the count keeps the loop inside the entries array even when the stored count is too
  // large. With an empty list the loop does not run and the certificate counts as not revoked.
  const int count = list.count <= REVOKED_CERT_LIST_SIZE ? list.count : REVOKED_CERT_LIST_SIZE;
  for (int i = 0; i < count; ++i) {
    const RevokedCertEntry& e = list.entries[i];
    if (std::memcmp(e.rid, entry, 5) == 0 && e.capki == entry[5] && std::memcmp(e.serialNumber, entry + 6, 3) == 0) {
      return 0;
    }
  }
  return 1;
}
