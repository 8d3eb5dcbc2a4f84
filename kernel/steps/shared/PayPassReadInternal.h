#pragma once

// Pieces shared by the PayPass reading, its checks, relay resistance and mag-stripe mode: the
// outcome codes they write and locked access to the data-exchange lists.

#include <cstddef>
#include <cstdint>

class EMVDataControl;

namespace paypassread {

// Error Indication DF8115 byte 2 (L2) values beyond those of initiation.
constexpr uint8_t L2_MAX_LIMIT_EXCEEDED = 0x05;
constexpr uint8_t L2_CARD_DATA_ERROR = 0x06;
// Error Indication byte 3 (L3), as bit codes and as a value.
constexpr int L3_STOP_CODE = 0x0202;
constexpr uint8_t L3_AMOUNT_NOT_PRESENT = 0x03;

// Outcome Parameter Set DF8129 values (byte 1 outcome) and flags of byte 5 as bit codes.
constexpr uint8_t OUTCOME_APPROVED = 0x10;
constexpr uint8_t OUTCOME_DECLINED = 0x20;
constexpr uint8_t OUTCOME_ONLINE_REQUEST = 0x30;
constexpr int OUTCOME_UI_REQUEST_ON_RESTART = 0x0440;
constexpr int OUTCOME_DATA_RECORD_PRESENT = 0x0420;
constexpr int OUTCOME_RECEIPT = 0x0408;
// DF8129 byte 4: CVM.
constexpr uint8_t OUTCOME_CVM_CONFIRMATION_CODE = 0x30;
constexpr uint8_t OUTCOME_CVM_NO_CVM = 0x00;

// User Interface Request Data DF8116 byte 1 (message) and byte 2 (status).
constexpr uint8_t UI_MESSAGE_TRY_AGAIN = 0x21;
constexpr uint8_t UI_MESSAGE_CLEAR_DISPLAY = 0x1E;
constexpr uint8_t UI_MESSAGE_DECLINED = 0x07;
constexpr uint8_t UI_MESSAGE_SEE_PHONE = 0x20;
constexpr uint8_t UI_STATUS_READY_TO_READ = 0x02;
constexpr uint8_t UI_STATUS_CARD_READ_OK = 0x04;
constexpr int UIRD_LENGTH = 22;

// Sizes of the lists (EMVDataControl) as a caller sees them, read under the lists' lock.
size_t tagsToReadYetLength(EMVDataControl* data);
size_t dataNeededLength(EMVDataControl* data);
size_t dataToSendLength(EMVDataControl* data);
// Data Needed not empty, or Data To Send not empty while Tags To Read Yet is empty.
bool dataExchangeDue(EMVDataControl* data);
// Data To Send not empty and Tags To Read Yet empty.
bool dataToSendDue(EMVDataControl* data);
// Appends under the lock; false (logged, nothing changed) when the bytes do not fit.
bool appendDataToSend(EMVDataControl* data, const uint8_t* bytes, size_t count);
// Appends a tag to Data Needed unless its bytes already occur there.
void requestTag(EMVDataControl* data, const uint8_t* tag, size_t tagLength);

// Writes a TLV (tag, BER length, value) into out; its size, or 0 when it does not fit capacity.
size_t buildTlv(const uint8_t* tag, size_t tagLength, const uint8_t* value, size_t valueLength, uint8_t* out,
                size_t capacity);
// 1 when the bytes of needle occur anywhere in haystack.
bool containsBytes(const uint8_t* haystack, size_t haystackLength, const uint8_t* needle, size_t needleLength);
// Amounts and limits of 12 BCD digits compare bytewise; true when a is above b.
bool amountAbove(const uint8_t a[6], const uint8_t b[6]);

}  // namespace paypassread
