#pragma once

#include <cstdint>
#include <string>

// The one place where card data is made fit for the log. Every APDU and data-object log line of the
// kernel goes through these functions; they log in the log_hex form "%s[%d]:%s" (label, byte count,
// upper-case hexadecimal) with each hidden half-byte shown as '*'.
//
// Hidden:
//  - the data of a VERIFY command (a plaintext or enciphered PIN block; EMV 4.3 Book 3, 6.5.12) and of
//    a PIN CHANGE/UNBLOCK script command (6.5.10), whatever its length;
//  - in the Application PAN (5A) every digit but the first six and the last four;
//  - in Track 2 Equivalent Data (57) and Track 2 Data (9F6B) the PAN as above and everything after the
//    field separator;
//  - in Track 1 Data (56) the PAN as above and everything after its first field separator;
//  - in the DS ID (9F5E, the PAN and its sequence number) every digit but the first six and the last four;
//  - in an ICC public key certificate of the SM form (9F46, 9F2D; format 14) the PAN it holds in clear, as
//    above;
//  - Track 1 and Track 2 Discretionary Data (9F1F, 9F20), the CVC3 (9F60, 9F61), the dCVV (9F7E, 9F80)
//    and the discretionary data of the tracks as the card gave them (DF812A, DF812B) as a whole.
// In responses these objects are found at any depth of the BER-TLV templates; response data that do
// not read as BER-TLV to their end are hidden from the first byte that does not.

// True when the command (VERIFY, PIN CHANGE/UNBLOCK) carries PIN data after its five header bytes.
bool commandCarriesPin(const uint8_t* apdu, int count);

// True for the tags whose values are hidden (those above).
bool isCardholderDataTag(int tag);

// For the APDU trace, whose frames are bytes: in a string of BER-TLV objects (a response's data) the
// hidden half-bytes of the objects above become F, in place. Bytes from the first that does not read
// as BER-TLV are left as they are (a challenge, a format 1 answer's remainder).
void hideCardDataInPlace(uint8_t* tlv, int count);

// Hexadecimal text of a command APDU with PIN-bearing data hidden.
std::string maskedCommandHex(const uint8_t* apdu, int count);
// Hexadecimal text of a response (data then SW1 SW2) with cardholder data hidden; the status word
// stays readable.
std::string maskedResponseHex(const uint8_t* response, int count);
// Hexadecimal text of a string of BER-TLV objects with cardholder data hidden.
std::string maskedTlvHex(const uint8_t* tlv, int count);
// Hexadecimal text of one data object's value, hidden as its tag requires.
std::string maskedValueHex(int tag, const uint8_t* value, int count);

// Log lines built from the texts above.
void log_apdu_command(const char* label, const uint8_t* apdu, int count);
void log_apdu_response(const char* label, const uint8_t* response, int count);
void log_tlv(const char* label, const uint8_t* tlv, int count);
void log_tag_value(const char* label, int tag, const uint8_t* value, int count);
