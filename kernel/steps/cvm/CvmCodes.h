#pragma once

#include <cstdint>

// Codes of the CVM List 8E and of CVM Results 9F34 (EMV 4.3 Book 3, Annex C3 and C4).

// Method byte: the method in the low six bits; bit 0x40 asks for the next rule when this one fails.
constexpr uint8_t CVM_METHOD_MASK = 0x3F;
constexpr uint8_t CVM_APPLY_SUCCEEDING = 0x40;

constexpr uint8_t CVM_FAIL = 0x00;
constexpr uint8_t CVM_PLAINTEXT_PIN = 0x01;
constexpr uint8_t CVM_ONLINE_PIN = 0x02;
constexpr uint8_t CVM_PLAINTEXT_PIN_SIGNATURE = 0x03;
constexpr uint8_t CVM_ENCIPHERED_PIN = 0x04;
constexpr uint8_t CVM_ENCIPHERED_PIN_SIGNATURE = 0x05;
constexpr uint8_t CVM_SIGNATURE = 0x1E;
constexpr uint8_t CVM_NO_CVM = 0x1F;
constexpr uint8_t CVM_CARDHOLDER_ID = 0x20;

// Condition byte.
constexpr uint8_t CVM_COND_ALWAYS = 0x00;
constexpr uint8_t CVM_COND_UNATTENDED_CASH = 0x01;
constexpr uint8_t CVM_COND_NOT_CASH = 0x02;
constexpr uint8_t CVM_COND_TERMINAL_SUPPORTS = 0x03;
constexpr uint8_t CVM_COND_MANUAL_CASH = 0x04;
constexpr uint8_t CVM_COND_CASHBACK = 0x05;
constexpr uint8_t CVM_COND_UNDER_X = 0x06;
constexpr uint8_t CVM_COND_OVER_X = 0x07;
constexpr uint8_t CVM_COND_UNDER_Y = 0x08;
constexpr uint8_t CVM_COND_OVER_Y = 0x09;

// CVM Results byte 3.
constexpr uint8_t CVM_RESULT_UNKNOWN = 0x00;
constexpr uint8_t CVM_RESULT_FAILED = 0x01;
constexpr uint8_t CVM_RESULT_SUCCESSFUL = 0x02;
// CVM Results byte 1 when no CVM was performed.
constexpr uint8_t CVM_NOT_PERFORMED = 0x3F;

// Terminal Capabilities 9F33 byte 2 (and, for ExpressPay, 9F6E byte 2 with the same masks).
constexpr uint8_t TERM_CAP_PLAINTEXT_PIN = 0x80;
constexpr uint8_t TERM_CAP_ONLINE_PIN = 0x40;
constexpr uint8_t TERM_CAP_SIGNATURE = 0x20;
constexpr uint8_t TERM_CAP_ENCIPHERED_PIN = 0x10;
constexpr uint8_t TERM_CAP_NO_CVM = 0x08;
constexpr uint8_t TERM_CAP_CARDHOLDER_ID = 0x01;
