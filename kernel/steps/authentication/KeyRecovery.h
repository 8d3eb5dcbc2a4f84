#pragma once

#include <cstdint>

class EMVDataControl;

// The chain of public keys under offline data authentication and the enciphered offline PIN
// (EMV 4.3 Book 2, 5 to 7; for the SM family the PBOC formats 12 to 15 signed with SM2 over SM3):
// the certification-authority key the card names, and the issuer, ICC and ICC PIN encipherment
// keys recovered from their certificates. Each key is recovered once per transaction and kept in
// the data store (selectedCapk, issuerPK, iccPK, iccPinPK); a non-zero length means it is there.
// The selected authority key's hashInd decides the family of the whole chain: 1 RSA with SHA-1,
// anything else SM2 with SM3.
//
// Every function reports failure only by its result; card data is read only within the stored
// values, and a certificate whose stated lengths do not fit its value is refused like any other
// failed certificate.

// --- records the recovered or received data are split into -------------------------------------

constexpr int KEY_MODULUS_MAX = 256;
constexpr int SM_KEY_MAX = 128;          // key bytes an SM certificate split keeps
constexpr int SM_SIGNATURE_MAX = 128;    // signature bytes an SM split keeps
constexpr int ICC_DYNAMIC_NUMBER_MAX = 8;
constexpr int ICC_ADDITIONAL_DATA_MAX = 46;

// Recovered issuer public key certificate, format 02 (Book 2, table 13).
struct RecoveredIssuerCert {
  uint8_t header;
  uint8_t certFormat;
  uint8_t issuerId[4];
  uint8_t expiryDate[2];  // MMYY
  uint8_t serialNumber[3];
  uint8_t hashInd;
  uint8_t IPKAlgoInd;
  uint8_t IPKLength;     // NI
  uint8_t IPKExpLength;
  uint8_t IPKDigits[KEY_MODULUS_MAX];  // the N-36 key bytes of the certificate
  int digitsLength;
  uint8_t HashResult[20];
  uint8_t trailer;
};

// Recovered ICC (or ICC PIN encipherment) public key certificate, format 04 (Book 2, table 14).
struct RecoveredIccCert {
  uint8_t header;
  uint8_t certFormat;
  uint8_t AppPAN[10];
  uint8_t expiryDate[2];  // MMYY
  uint8_t serialNumber[3];
  uint8_t hashInd;
  uint8_t pkAlgoInd;
  uint8_t pkLength;     // NIC or NPE
  uint8_t pkExpLength;
  uint8_t pkDigits[KEY_MODULUS_MAX];  // the N-42 key bytes of the certificate
  int digitsLength;
  uint8_t HashResult[20];
  uint8_t trailer;
};

// Recovered signed dynamic application data, format 05 (Book 2, tables 17 and 22).
struct RecoveredDynamicData {
  uint8_t header;
  uint8_t dataFormat;
  uint8_t hashInd;
  uint8_t dynDataLength;  // LDD
  uint8_t dynData[KEY_MODULUS_MAX];
  int padLength;
  uint8_t HashResult[20];
  uint8_t trailer;
};

// ICC dynamic data as CDA signs it (Book 2, table 19).
struct ICCDynData {
  uint8_t numberLength;
  uint8_t number[ICC_DYNAMIC_NUMBER_MAX];
  uint8_t CryptInfo;
  uint8_t cryptogram[8];
  uint8_t HashResult[32];  // 20 bytes used for SHA-1, 32 for SM3
  uint8_t additionalDataLength;
  uint8_t additionalData[ICC_ADDITIONAL_DATA_MAX];
};

// SM issuer public key certificate as stored in 90 (format 12).
struct IssuerPKCertSm {
  uint8_t certFormat;
  uint8_t issuerId[4];
  uint8_t expiryDate[2];
  uint8_t serialNumber[3];
  uint8_t algoInd;
  uint8_t keyLength;  // L
  uint8_t key[SM_KEY_MAX];
  int signatureLength;
  uint8_t signature[SM_SIGNATURE_MAX];
};

// SM ICC public key certificate as stored in 9F46 (format 14).
struct IccPKCertSm {
  uint8_t certFormat;
  uint8_t AppPAN[10];
  uint8_t expiryDate[2];
  uint8_t serialNumber[3];
  uint8_t algoInd;
  uint8_t keyLength;  // L
  uint8_t key[SM_KEY_MAX];
  int signatureLength;
  uint8_t signature[SM_SIGNATURE_MAX];
};

// SM signed dynamic data (9F4B, format 15).
struct SmSignedData {
  uint8_t DataFormat;
  uint8_t dynDataLength;  // LDD
  uint8_t dynData[255];
  int signatureLength;
  uint8_t signature[SM_SIGNATURE_MAX];
};

// --- the key chain --------------------------------------------------------------------------------

// Finds the authority key named by 8F (one byte) and the RID (first 5 bytes of 4F) in the key table,
// first match in table order, and copies it to selectedCapk. 1 found, 0 not found (kernel id 6 then
// sets TVR "ICC data missing").
int getCAPK(EMVDataControl* data);

// Recovers and checks the issuer public key certificate 90 with the selected authority key and
// stores the key in issuerPK. 1, or 0 for any failure.
int getIssuerPK(EMVDataControl* data);

// Recovers and checks the ICC public key certificate 9F46 with issuerPK and stores iccPK and
// iccPKCertLength. 1, or 0.
int getIccPK(EMVDataControl* data);

// Recovers and checks the ICC PIN encipherment public key certificate 9F2D (RSA only) and stores
// iccPinPK. 1, or 0.
int getIccPINPK(EMVDataControl* data);

// RSA recovery of length bytes with the selected authority key; the result of RSARecover (a
// refused key or input leaves output as it was).
int recoverWithCapk(EMVDataControl* data, uint8_t* output, const uint8_t* input, int length);

// RSA recovery of length bytes with a recovered key; as recoverWithCapk. A modulus with a leading
// zero byte is not the length it claims and is refused.
int recoverWithKey(const uint8_t* modulus, int modulusLength, const uint8_t* exponent, int exponentLength,
                   uint8_t* output, const uint8_t* input, int length);

// 1 when the issuer certificate (RID and index of selectedCapk, serial number) is not in the
// revocation list, 0 when it is revoked.
int checkIssuerPKRevoked(EMVDataControl* data, const uint8_t serialNumber[3]);

// --- splitters ------------------------------------------------------------------------------------

// Splits recovered signed dynamic data R of iccPK's length. 0 when that length is below 25 or LDD
// is above N - 25; else 1.
int fillSDA(EMVDataControl* data, const uint8_t* recovered, RecoveredDynamicData* out);

// Splits the ICC dynamic data (dynLength bytes) as CDA signs it: dynamic number, CID, cryptogram,
// the transaction data hash (20 bytes, 32 on the SM path) and, for kernel id 2, the additional
// data. 1, or 0 (out zeroed) when a dynamic number is longer than 8 bytes or the fields run past
// the data.
int fillICCDynData(EMVDataControl* data, const uint8_t* dyn, int dynLength, ICCDynData* out);

// Splits SM signed dynamic data of valueLength bytes: format, LDD, the LDD bytes, then a signature
// of iccPK's length. 1, or 0 (out zeroed) unless valueLength is exactly LDD + N + 2 and the
// signature fits its field.
int fillSmSignedData(EMVDataControl* data, const uint8_t* value, int valueLength, SmSignedData* out);

// --- helpers shared by the verifications -----------------------------------------------------------

// SM2 verification (default user identity of GM/T 0009) with a stored key x || y split in halves.
// The result of SM2VerifySign; 1 for a key of odd or zero length.
int sm2VerifyWithKey(const uint8_t* key, int keyLength, const uint8_t* message, int messageLength,
                     const uint8_t* signature, int signatureLength);

// 1 when the certificate expiry MMYY is not before the month of the transaction date 9A, else 0
// (also when 9A is missing: an expiry that cannot be checked is not accepted). currentYYMM
// receives the transaction month (00 00 without 9A).
int certificateNotExpired(EMVDataControl* data, const uint8_t expiryMMYY[2], uint8_t currentYYMM[2]);
