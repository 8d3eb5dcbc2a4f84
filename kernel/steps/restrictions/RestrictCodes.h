#pragma once

// Bit codes ((byte index << 8) | mask) of Application Usage Control 9F07 (EMV 4.3 Book 3, Annex C2)
// and of the other bytes processing restrictions test.

constexpr int AUC_DOMESTIC_CASH = 0x0080;
constexpr int AUC_INTERNATIONAL_CASH = 0x0040;
constexpr int AUC_DOMESTIC_GOODS = 0x0020;
constexpr int AUC_INTERNATIONAL_GOODS = 0x0010;
constexpr int AUC_DOMESTIC_SERVICE = 0x0008;
constexpr int AUC_INTERNATIONAL_SERVICE = 0x0004;
constexpr int AUC_ATM = 0x0002;
constexpr int AUC_NOT_ATM = 0x0001;
constexpr int AUC_DOMESTIC_CASHBACK = 0x0180;
constexpr int AUC_INTERNATIONAL_CASHBACK = 0x0140;

// Additional Terminal Capabilities 9F40, byte 1: cash.
constexpr int ADD_TERM_CAP_CASH = 0x0080;

// Kernel attribute: payWave skips application usage control.
constexpr int KERNEL_ATTR_C3_SKIP_USAGE_CONTROL = 0x0004;

// Transaction types (9C).
constexpr uint8_t TRANS_TYPE_GOODS_SERVICES = 0x00;
constexpr uint8_t TRANS_TYPE_CASH = 0x01;
constexpr uint8_t TRANS_TYPE_CASHBACK = 0x09;
constexpr uint8_t TRANS_TYPE_CASH_DISBURSEMENT = 0x17;

// ExpressPay: 9F6D byte 1 and 9F6E byte 3 "CVM required"; 9F6E byte 1 "contact EMV supported";
// 9F70 byte 1 "contact interface" and byte 2 domestic/international use.
constexpr int C4_9F6D_CVM_REQUIRED = 0x0008;
constexpr int C4_9F6E_CVM_REQUIRED = 0x0240;
constexpr int C4_9F6E_CONTACT_SUPPORTED = 0x0080;
constexpr int C4_9F70_CONTACT_INTERFACE = 0x0020;
constexpr int C4_9F70_USAGE_CHECK = 0x0180;
constexpr int C4_9F70_DOMESTIC_ALLOWED = 0x0140;
constexpr int C4_9F70_INTERNATIONAL_ALLOWED = 0x0120;
