/*
 * Supplies the upper part of the key chain: getCAPK selects the authority key named by the card,
 * and getIssuerPK uses it to open the issuer certificate and store the issuer key. getCAPK must
 * succeed first, because getIssuerPK takes the modulus and the choice between RSA and SM2 from
 * selectedCapk. Both return 1 for success and 0 for failure. The RSA path stores the issuer key
 * only after its last check has passed.
 */
#include "steps/authentication/KeyRecovery.h"

#include <cstdio>
#include <cstring>

#include "common/KernelLog.h"
#include "steps/authentication/KeyRecoveryInternal.h"
#include "store/DolData.h"

using keyrecovery::TagValue;

namespace {

// Fixed bytes of the format 02 certificate: header to exponent length (15), hash (20), trailer (1).
constexpr int kIssuerCertOverhead = 36;
// The certificate gives n - 22 bytes and the remainder is held to 288 - n, so the two together
// never pass 266, whatever n is.
constexpr int kIssuerHashInputMax = 266;

void splitIssuerCert(const uint8_t* r, int n, RecoveredIssuerCert* c) {
  std::memset(c, 0, sizeof *c);
  c->header = r[0];
  c->certFormat = r[1];
  std::memcpy(c->issuerId, r + 2, 4);
  std::memcpy(c->expiryDate, r + 6, 2);
  std::memcpy(c->serialNumber, r + 8, 3);
  c->hashInd = r[11];
  c->IPKAlgoInd = r[12];
  c->IPKLength = r[13];
  c->IPKExpLength = r[14];
  // Needs n of at least 36, which the caller checks; less would give a negative copy length. For n
  // = 128 the digits are bytes 15 to 106, the hash 107 to 126 and the trailer 127.
  c->digitsLength = n - kIssuerCertOverhead;
  std::memcpy(c->IPKDigits, r + 15, static_cast<size_t>(c->digitsLength));
  std::memcpy(c->HashResult, r + n - 21, 20);
  c->trailer = r[n - 1];
}

int getIssuerPKRsa(EMVDataControl* data) {
  const int n = static_cast<int>(data->selectedCapk.modullength);
  TagValue<250> cert(data, TAG_90);
  if (!cert.present() || cert.length != n) return 0;
  if (n < kIssuerCertOverhead || n > static_cast<int>(sizeof data->selectedCapk.modulus)) {
    emv_log("getIssuerPK, authority key length %d cannot hold a certificate", n);
    return 0;
  }

  uint8_t r[248];
  std::memset(r, 0, sizeof r);
  recoverWithCapk(data, r, cert.bytes, n);
  RecoveredIssuerCert c;
  splitIssuerCert(r, n, &c);
  if (c.trailer != 0xBC || c.header != 0x6A || c.certFormat != 0x02 || c.hashInd != 0x01) {
    emv_log("getIssuerPK format error, trail:%02x, Head:%02x, certFormat:%02x, HASHInd:%02x", c.trailer, c.header,
            c.certFormat, c.hashInd);
    return 0;
  }
  log_hex("Issuer PK", r, n);

  const int ni = c.IPKLength;
  const int inCertificate = n - kIssuerCertOverhead;
  // For n = 128 the certificate holds 92 key bytes, so a 144-byte issuer key needs 52 more from
  // tag 92, and a 92-byte key none.
  const int fromRemainder = ni > inCertificate ? ni - inCertificate : 0;
  ByteBuffer<kIssuerHashInputMax> input{};
  input.append(r + 1, static_cast<size_t>(n - 22));
  TagValue<256> remainder(data, TAG_92);
  if (fromRemainder > 0) {
    // Only an absent remainder is reported as missing card data in the TVR; one that is too short
    // just fails the recovery.
    if (!remainder.present() && keyrecovery::tagLength(data, TAG_92) <= 0) {
      data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_ICC_DATA_MISSING);
      emv_log("getIssuerPK 95 missing");
      return 0;
    }
    // The key would be completed from bytes the card does not have.
    if (remainder.present() && remainder.length < fromRemainder) {
      emv_log("getIssuerPK remainder too short, %d of %d bytes", remainder.length, fromRemainder);
      return 0;
    }
    if (remainder.present() && remainder.length <= 288 - n) {
      input.append(remainder.bytes, static_cast<size_t>(remainder.length));
    }
  }
  TagValue<kIssuerHashInputMax> exponent(data, TAG_9F32);
  if (exponent.present() && exponent.length <= kIssuerHashInputMax - static_cast<int>(input.size())) {
    input.append(exponent.bytes, static_cast<size_t>(exponent.length));
  }
  // The remainder and the exponent arrive in the clear; this hash is what ties them to the
  // certificate, so it comes before the key is put together.
  if (!keyrecovery::sha1Matches(input.data, static_cast<int>(input.size()), c.HashResult)) {
    emv_log("getIssuerPK HASH error");
    return 0;
  }

  uint8_t pan[10];
  if (!keyrecovery::cardPan(data, true, pan)) return 0;
  // Three outcomes: negative for a malformed identifier, 0 for one that does not match the PAN,
  // positive for a match.
  const int id = keyrecovery::issuerIdMatches(c.issuerId, pan);
  if (id < 0) {
    emv_log("getIssuerPK format2 error");
    return 0;
  }
  if (id == 0) {
    emv_log("getIssuerPK IssuID error");
    return 0;
  }

  uint8_t current[2];
  const int valid = certificateNotExpired(data, c.expiryDate, current);
  // The certificate holds the date as month then year, hence the swapped bytes in the log.
  emv_log("Check ExpireDate(YYMM), expDate[%02x%02x], curDate[%02x%02x]", c.expiryDate[1], c.expiryDate[0],
          current[0], current[1]);
  if (!valid) {
    emv_log("getIssuerPK ExpireDate error");
    return 0;
  }
  if (checkIssuerPKRevoked(data, c.serialNumber) == 0) {
    emv_log("getIssuerPK revoked");
    return 0;
  }
  if (c.IPKAlgoInd != 0x01) {
    emv_log("getIssuerPK recovIPK.IPKAlgoInd error");
    return 0;
  }

  if (fromRemainder == 0) {
    // A short key is padded inside the certificate; only its first ni bytes are the modulus.
    data->issuerPK.assign(c.IPKDigits, static_cast<size_t>(ni));
  } else {
    data->issuerPK.assign(c.IPKDigits, static_cast<size_t>(inCertificate));
    data->issuerPK.append(remainder.bytes, static_cast<size_t>(fromRemainder));
  }
  emv_log("Issuer PK Modul Length = %d", static_cast<int>(data->issuerPK.size()));
  return 1;
}

// True when the authority key's expiry date (DF05 as YYYYMMDD text) is before the transaction date
// (9A, YYMMDD; years below 50 are 20YY). A key without a date, or a transaction without one, does
// not expire here.
bool authorityKeyExpired(EMVDataControl* data, const CapkEntry& entry) {
  // One character that is not a digit makes the whole date count as absent.
  for (uint8_t c : entry.expiryDate) {
    if (c < '0' || c > '9') return false;
  }
  TagValue<3> date(data, TAG_9A);
  if (date.length != 3) return false;
  char today[9];
  // The BCD bytes print as their own digits: 24 12 31 becomes 20241231. With equal length and year
  // first, comparing the text compares the dates, and a key is still good on its expiry day.
  std::snprintf(today, sizeof today, "%s%02X%02X%02X", date.bytes[0] < 0x50 ? "20" : "19", date.bytes[0],
                date.bytes[1], date.bytes[2]);
  return std::memcmp(today, entry.expiryDate, 8) > 0;
}

}  // namespace

int getCAPK(EMVDataControl* data) {
  TagValue<1> index(data, TAG_8F);
  TagValue<20> aid(data, TAG_4F);
  // The first five bytes of the AID are the RID; together with the index from 8F they name one
  // authority key.
  const bool named = index.length == 1 && aid.length >= 5;
  emv_log("getCAPK,capk_num[%d]", data->capk_num);
  emv_log("getCAPK,keyIndex[%d]", named ? index.bytes[0] : -1);
  if (named) log_hex("getCAPK,RID", aid.bytes, 5);
  if (named) {
    // A count larger than the table is cut to the table size, so the loop stays inside the array.
    const int count = data->capk_num <= CAPK_TABLE_SIZE ? data->capk_num : CAPK_TABLE_SIZE;
    for (int i = 0; i < count; ++i) {
      const CapkEntry& entry = data->pCAPKContainer[i];
      emv_log("getCAPK,pCAPKContainer[%d].capki[%02x]modullength[%d]", i, entry.capki,
              static_cast<int>(entry.modullength));
      log_hex("getCAPK,rid", entry.rid, 5);
      if (std::memcmp(entry.rid, aid.bytes, 5) == 0 && entry.capki == index.bytes[0]) {
        // An expired key is no key: the authentication fails as it does without one.
        if (authorityKeyExpired(data, entry)) {
          emv_log("getCAPK, key [%02x] expired on %.8s", entry.capki, reinterpret_cast<const char*>(entry.expiryDate));
          // Ends the search, so a later entry with the same RID and index is not tried.
          break;
        }
        data->selectedCapk = entry;
        return 1;
      }
    }
  }
  // Reached for an unusable 8F or AID, an unknown key and an expired one alike; only D-PAS notes
  // it in the TVR.
  if (data->kernelID == K6_DPAS) data->modifyTagBits(TAG_95, TAG_BITS_SET, TVR_ICC_DATA_MISSING);
  return 0;
}

int getIssuerPK(EMVDataControl* data) {
  if (data->selectedCapk.hashInd != 1) return keyrecovery::getIssuerPKSm(data);
  return getIssuerPKRsa(data);
}
