#pragma once

#include <cstdint>

// Values the contactless steps write into the Outcome Parameter Set (DF8129), the Error Indication
// (DF8115) and the User Interface Request Data (DF8116) (EMV Contactless Book A, Annex A; Book C-2).

// DF8129 byte 1: the outcome; byte 2: the start point of a restart.
constexpr uint8_t OUTCOME_SELECT_NEXT = 0x50;
constexpr uint8_t OUTCOME_TRY_AGAIN = 0x70;
constexpr uint8_t OUTCOME_END_APPLICATION = 0x40;
constexpr uint8_t OUTCOME_START_B = 0x10;
constexpr uint8_t OUTCOME_START_C = 0x20;
// DF8129 byte 5, as a bit code: a UI request comes with the outcome.
constexpr int OUTCOME_UI_REQUEST_ON_OUTCOME = 0x0480;

// DF8115 byte 2 (L2).
constexpr uint8_t L2_CARD_DATA_MISSING = 0x01;
constexpr uint8_t L2_STATUS_BYTES = 0x03;
constexpr uint8_t L2_PARSING_ERROR = 0x04;
constexpr uint8_t L2_MAGSTRIPE_NOT_SUPPORTED = 0x07;
// DF8115 byte 3 (L3), as a bit code: the application did not answer in time.
constexpr int L3_TIME_OUT = 0x0201;

// DF8116 byte 1 (message) and byte 2 (status).
constexpr uint8_t UI_MESSAGE_TRY_ANOTHER_CARD = 0x1C;
constexpr uint8_t UI_STATUS_NOT_READY = 0x00;
