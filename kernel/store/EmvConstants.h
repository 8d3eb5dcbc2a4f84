#pragma once

// Codes shared by the whole kernel: the process status pair, the step, completion and error codes, the
// bit codes of the bit-coded data objects, kernel ids, kernel types, processing paths, decisions and
// offline data authentication methods.

// ---------------------------------------------------------------------------------------------------
// Process status (EMVDataControl::ProcessStatus).
constexpr int PROCESS_STATUS_ERROR = 0;     // ProcessInfo holds an ERR_* code
constexpr int PROCESS_STATUS_CONTINUE = 1;  // ProcessInfo holds the next step (EMV_*)
constexpr int PROCESS_STATUS_COMPLETE = 2;  // ProcessInfo holds a COMPLETE_* result

// Steps (ProcessInfo with PROCESS_STATUS_CONTINUE). The application answers at 1, 6, 7, 8 and 9 before
// it asks for the next pass; 10 to 13 are internal and run within a pass.
constexpr int EMV_START = 0;               // application selection
constexpr int EMV_CANDIDATE_LIST = 1;      // final selection of the chosen candidate
constexpr int EMV_APP_SELECTED = 2;        // initiation, or a card log / balance query
constexpr int EMV_READ_APP_DATA = 3;       // offline data authentication
constexpr int EMV_DATA_AUTH = 4;           // processing restrictions and what follows
constexpr int EMV_OFFLINE_PIN = 5;         // offline PIN entry
constexpr int EMV_ONLINE_ENC_PIN = 6;      // after the application's online PIN answer
constexpr int EMV_PIN_BYPASS_CONFIRM = 7;  // after the PIN bypass confirmation
constexpr int EMV_PROCESS_ONLINE = 8;      // after the online result
constexpr int EMV_ID_CHECK = 9;            // after the cardholder identity check
constexpr int EMV_READ_RECORD = 10;        // record reading
constexpr int EMV_CARDHOLDER_VERIFY = 11;  // cardholder verification
constexpr int EMV_RISK_MANAGE = 12;        // terminal risk management
constexpr int EMV_TRANS_PROCESS = 13;      // action analysis and GENERATE AC

// Completion results (ProcessInfo with PROCESS_STATUS_COMPLETE). Balance and card log queries end with 1.
constexpr int COMPLETE_APPROVE_OFFLINE = 1;
constexpr int COMPLETE_APPROVE_ONLINE = 2;
constexpr int COMPLETE_DECLINE_OFFLINE = 3;
constexpr int COMPLETE_DECLINE_ONLINE = 4;

// Error codes (ProcessInfo with PROCESS_STATUS_ERROR). The values not listed are not used.
constexpr int ERR_NO_APPLICATION = 1;            // no candidate application
constexpr int ERR_CARD_BLOCKED = 2;              // the first SELECT was answered with 6A81
constexpr int ERR_SELECT_FAILED = 3;             // selection failed otherwise
constexpr int ERR_GPO_FAILED = 4;                // GET PROCESSING OPTIONS failed, or no contact candidate left
constexpr int ERR_APP_EXPIRED = 5;               // the application expired on the qPBOC path
constexpr int ERR_READ_APP_DATA = 6;             // record reading or card data error
constexpr int ERR_DATA_INVALID = 7;              // invalid or missing terminal or card data
constexpr int ERR_DATA_AUTH = 8;                 // an offline data authentication error that stops the transaction
constexpr int ERR_GEN_AC_RESPONSE = 9;           // the GENERATE AC response is invalid
constexpr int ERR_CARD_COMMAND = 10;             // an APDU exchange failed or the card refused a command
constexpr int ERR_SERVICE_NOT_ALLOWED = 11;      // the cryptogram information asks for service not allowed
constexpr int ERR_PIN_TIMEOUT = 12;              // offline PIN entry timed out
constexpr int ERR_PIN_VERIFY = 13;               // VERIFY answered an unexpected status
constexpr int ERR_ADVICE_REQUIRED = 14;          // the terminal did not go online and an advice is pending
constexpr int ERR_PIN_CANCELLED = 15;            // offline PIN entry was cancelled
constexpr int ERR_TRY_OTHER_INTERFACE = 18;      // contactless ends; use the contact interface
constexpr int ERR_MISSING_DATA = 19;             // mandatory data missing or in a wrong format
constexpr int ERR_APP_BLOCKED = 20;              // the selected application is blocked, no candidate left
constexpr int ERR_TRY_AGAIN = 21;                // contactless communication error; outcome TRY AGAIN sent
constexpr int ERR_CONTACT_INSERTED = 22;         // a contact card arrived during a contactless transaction
constexpr int ERR_MAGSTRIPE_NOT_SUPPORTED = 30;  // PayPass mag-stripe mode needed but not allowed
constexpr int ERR_AMOUNT_MISSING = 31;           // PayPass: authorised amount absent at the limit check
constexpr int ERR_MAGSTRIPE_FAILED = 32;         // PayPass mag-stripe mode ended
constexpr int ERR_RELAY_RESISTANCE = 33;         // PayPass relay resistance exchange failed
constexpr int ERR_PDOL_DATA_MISSING = 34;        // PDOL data cannot be completed before GPO
constexpr int ERR_AMOUNT_OVER_LIMIT = 35;        // ExpressPay: amount over the dynamic reader limit
constexpr int ERR_SEE_PHONE = 36;                // the device asks the cardholder to see the phone
constexpr int ERR_PPSE_NOT_FOUND = 37;           // internal result of PPSE selection; never reported
constexpr int ERR_CONTACTLESS_TERMINATED = 38;   // a contactless kernel ends the transaction

// ---------------------------------------------------------------------------------------------------
// Bit codes: (byte index << 8) | mask, the byte index counted from 0 for the first value byte.
constexpr int bitCodeByte(int code) { return code >> 8; }
constexpr int bitCodeMask(int code) { return code & 0xFF; }

// Operations of EMVDataControl::modifyTagBits.
constexpr int TAG_BITS_CLEAR = 1;
constexpr int TAG_BITS_SET = 2;
// Results of EMVDataControl::testTagBits.
constexpr int TAG_BITS_ALL_SET = 1;
constexpr int TAG_BITS_NOT_ALL_SET = 2;
constexpr int TAG_BITS_ABSENT = 3;  // the value is absent or too short for the code's byte

// Terminal Verification Results 95 (EMV 4.3 Book 3, Annex C5), relay resistance bits of C-2.
constexpr int TVR_ODA_NOT_PERFORMED = 0x0080;
constexpr int TVR_SDA_FAIL = 0x0040;
constexpr int TVR_ICC_DATA_MISSING = 0x0020;
constexpr int TVR_EXCEPTION_FILE = 0x0010;
constexpr int TVR_DDA_FAIL = 0x0008;
constexpr int TVR_CDA_FAIL = 0x0004;
constexpr int TVR_SDA_SELECTED = 0x0002;
constexpr int TVR_DIFF_APP_VERSION = 0x0180;
constexpr int TVR_APP_EXPIRED = 0x0140;
constexpr int TVR_APP_NOT_EFFECTIVE = 0x0120;
constexpr int TVR_SERVICE_NOT_ALLOWED = 0x0110;
constexpr int TVR_NEW_CARD = 0x0108;
constexpr int TVR_CVM_FAIL = 0x0280;
constexpr int TVR_UNRECOGNISED_CVM = 0x0240;
constexpr int TVR_PIN_TRY_LIMIT_EXCEEDED = 0x0220;
constexpr int TVR_PINPAD_NOT_WORKING = 0x0210;
constexpr int TVR_PIN_NOT_ENTERED = 0x0208;
constexpr int TVR_ONLINE_PIN_ENTERED = 0x0204;
constexpr int TVR_FLOOR_LIMIT_EXCEEDED = 0x0380;
constexpr int TVR_LCOL_EXCEEDED = 0x0340;
constexpr int TVR_UCOL_EXCEEDED = 0x0320;
constexpr int TVR_RANDOM_ONLINE = 0x0310;
constexpr int TVR_FORCED_ONLINE = 0x0308;
constexpr int TVR_DEFAULT_TDOL_USED = 0x0480;
constexpr int TVR_ISSUER_AUTH_FAIL = 0x0440;
constexpr int TVR_SCRIPT_FAIL_BEFORE_GAC = 0x0420;
constexpr int TVR_SCRIPT_FAIL_AFTER_GAC = 0x0410;
constexpr int TVR_RR_THRESHOLD_EXCEEDED = 0x0408;
constexpr int TVR_RR_TIME_LIMITS_EXCEEDED = 0x0404;
constexpr int TVR_RRP_PERFORMED = 0x0402;
constexpr int TVR_RRP_NOT_PERFORMED = 0x0401;

// Transaction Status Information 9B (EMV 4.3 Book 3, Annex C6).
constexpr int TSI_ODA_PERFORMED = 0x0080;
constexpr int TSI_CVM_PERFORMED = 0x0040;
constexpr int TSI_CARD_RISK_MANAGEMENT_PERFORMED = 0x0020;
constexpr int TSI_ISSUER_AUTH_PERFORMED = 0x0010;
constexpr int TSI_TRM_PERFORMED = 0x0008;
constexpr int TSI_SCRIPT_PERFORMED = 0x0004;

// Card Transaction Qualifiers 9F6C.
constexpr int CTQ_ONLINE_PIN_REQUIRED = 0x0080;
constexpr int CTQ_SIGNATURE_REQUIRED = 0x0040;
constexpr int CTQ_AUTH_FAIL_TO_ONLINE = 0x0020;
constexpr int CTQ_AUTH_FAIL_PBOC_HALT = 0x0010;
constexpr int CTQ_EXPIRED_TO_ONLINE = 0x0008;
constexpr int CTQ_CASH_SWITCH_INTERFACE = 0x0004;
constexpr int CTQ_CASHBACK_SWITCH_INTERFACE = 0x0002;
constexpr int CTQ_DEVICE_CVM_PERFORMED = 0x0180;

// Terminal Transaction Qualifiers 9F66.
constexpr int TTQ_MSD_SUPPORTED = 0x0080;
constexpr int TTQ_PBOC_SUPPORTED = 0x0040;
constexpr int TTQ_QPBOC_SUPPORTED = 0x0020;
constexpr int TTQ_CONTACT_CHIP_SUPPORTED = 0x0010;
constexpr int TTQ_OFFLINE_ONLY = 0x0008;
constexpr int TTQ_ONLINE_PIN_SUPPORTED = 0x0004;
constexpr int TTQ_SIGNATURE_SUPPORTED = 0x0002;
constexpr int TTQ_ONLINE_CRYPTOGRAM_REQUIRED = 0x0180;
constexpr int TTQ_CVM_REQUIRED = 0x0140;
constexpr int TTQ_ISSUER_UPDATE_SUPPORTED = 0x0280;
constexpr int TTQ_DEVICE_CVM_SUPPORTED = 0x0240;

// Application Interchange Profile 82 (EMV 4.3 Book 3, Annex C1, with the contactless kernels' bits).
constexpr int AIP_SDA = 0x0040;
constexpr int AIP_DDA = 0x0020;
constexpr int AIP_CVM = 0x0010;
constexpr int AIP_TRM = 0x0008;
constexpr int AIP_ISSUER_AUTH = 0x0004;
constexpr int AIP_ON_DEVICE_CVM = 0x0002;
constexpr int AIP_CDA = 0x0001;
constexpr int AIP_CTLS_MODE = 0x0180;
constexpr int AIP_C4_MOBILE = 0x0140;
constexpr int AIP_RRP = 0x0101;

// ---------------------------------------------------------------------------------------------------
// Contactless kernel ids (EMVDataControl::kernelID; 0 for contact).
constexpr int K0_CONTACT = 0;
constexpr int K2_MC = 2;    // PayPass
constexpr int K3_VISA = 3;  // payWave
constexpr int K4_AE = 4;    // ExpressPay
constexpr int K5_JCB = 5;
constexpr int K6_DPAS = 6;  // D-PAS and ZIP
constexpr int K7_CUP = 7;   // qPBOC

// Kernel types (EMVDataControl::kernalType).
constexpr int KERNEL_TYPE_CONTACT = 1;
constexpr int KERNEL_TYPE_CONTACTLESS = 2;
constexpr int KERNEL_TYPE_UPCASH = 3;

// Processing paths (EMVDataControl::pbocProcessPath).
constexpr int PBOC_PATH = 1;
constexpr int QPBOC_PATH = 2;
constexpr int MSD_PATH = 3;
constexpr int UPCASH_PATH = 4;

// Cryptogram decisions (EMVDataControl::CardDecision; 0 undecided).
constexpr int DECISION_TC = 1;
constexpr int DECISION_ARQC = 2;
constexpr int DECISION_AAC = 3;
constexpr int DECISION_AAR = 4;

// Offline data authentication methods (EMVDataControl::authMethod).
constexpr int AUTH_SDA = 1;
constexpr int AUTH_DDA = 2;
constexpr int AUTH_CDA = 3;
constexpr int AUTH_NONE = 4;
