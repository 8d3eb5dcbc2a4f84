// Parameter tables: AID entries, exception file, revocation list, terminal parameters.
#include "api/KernelApi.h"
#include "api/KernelStartup.h"
#include "api/OfflinePinKeySetting.h"
#include "common/KernelLog.h"
#include "logs/TornTransaction.h"
#include "params/AidParamTable.h"
#include "params/CardLists.h"
#include "params/DynamicReaderLimits.h"
#include "params/TerminalParamRecord.h"
#include "params/TerminalParamTlv.h"
#include "store/EMVDataControl.h"

// The contact and contactless AID lists are separate tables, so clearing this one leaves the
// contactless entries in place. It returns 1, while the exception-file and revocation-list clears
// below return 0.
int emv_aidparam_clear() {
  emv_log("AIDPARAM_Clear");
  clearAidTable(&emvData->aidList);
  return 1;
}

// The list and the table kind must go together: the same loader fills both tables and learns only
// from the kind which one it is given. Its result goes back to the application unchanged.
int emv_aidparam_add(const uint8_t* tlv, int length) {
  emv_log("EMV_AIDPARAM_Add");
  return addAidParam(&emvData->aidList, AidTableKind::Contact, tlv, length);
}

int emv_contactless_aidparam_clear() {
  emv_log("emv_contactless_aidparam_clear");
  clearAidTable(&emvData->contactlessAidList);
  return 1;
}

int emv_contactless_aidparam_add(const uint8_t* tlv, int length) {
  emv_log("emv_contactless_aidparam_add");
  return addAidParam(&emvData->contactlessAidList, AidTableKind::Contactless, tlv, length);
}

int emv_exception_file_clear() {
  clearExceptionFile(emvData);
  return 0;
}

int emv_exception_file_add(const uint8_t* entry) { return addExceptionFileEntry(emvData, entry); }

int emv_revoked_cert_clear() {
  clearRevocationList(emvData);
  return 0;
}

int emv_revoked_cert_add(const uint8_t* entry) { return addRevocationListEntry(emvData, entry); }

int emv_terminal_param_set(const uint8_t* record) {
  // No length comes with this older call form, so the record must hold at least
  // TERMINAL_RECORD_MIN_LENGTH bytes.
  return emv_terminal_param_set2(record, TERMINAL_RECORD_MIN_LENGTH);
}

int emv_terminal_param_set2(const uint8_t* record, int length) {
  return loadTerminalParamRecord(emvData, record, length);
}

int emv_terminal_param_set_tlv(const uint8_t* tlv, int length) {
  const int result = loadTerminalParamTlv(emvData, tlv, length);
  if (result == 0) {
    // The PIN pad's key set, when the list carries one (its length was checked with the list); a
    // list without it leaves the set in force.
    const uint8_t* keySet = nullptr;
    int keySetLength = 0;
    if (findTerminalParamItem(tlv, length, kTagOfflinePinKeySet, &keySet, &keySetLength)) {
      setOfflinePinKeySetting(keySet, keySetLength);
    }
    uint8_t maxRecords = 0;
    uint16_t maxLife = 0;
    configuredTornRecordAttr(emvData, &maxRecords, &maxLife);
    tornTransaction->setTornRecordAttr(maxRecords, maxLife);
  }
  return result;
}

int emv_terminal_param_set_drl(const uint8_t* bytes, unsigned length) {
  return loadDynamicReaderLimits(emvData, bytes, length);
}
