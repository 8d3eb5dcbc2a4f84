// APDU exchange of the card-reader object: the command builders and the one exchange routine with
// its transport rules (ISO/IEC 7816-4 61xx GET RESPONSE and 6Cxx resend; EMV 4.3 Book 1, 9.3.1 for
// the T=0 case 4 commands).

#include <cstring>

#include "card/SmartCard.h"
#include "card/TerminalDriver.h"
#include "common/KernelLog.h"
#include "common/LogMasking.h"

namespace {

constexpr int kReceiveCapacity = 258;  // 256 data bytes and the status word
// Lc is a single byte in m_Capdu[4], so 255 is the longest data field sendBuilt can encode.
constexpr int kMaxLc = 255;

// Says whether sendBuilt adds a trailing 00 after the data: not at all, only where leRuleAppends()
// holds, or regardless of card type and protocol.
enum LeMode { NO_LE, LE_RULE, LE_ALWAYS };

// 9000 is excluded because it is plain success; 6283, 6300 and 9001 all count as warnings after
// which data may still be waiting on a T=0 card.
bool t0WarningStatus(uint8_t sw1, uint8_t sw2) {
  return sw1 == 0x62 || sw1 == 0x63 || (sw1 == 0x90 && sw2 != 0x00);
}

}  // namespace

// On a T=0 contact card a command with data goes out without Le, and transmit fetches the answer
// with GET RESPONSE instead.
bool SmartCard::leRuleAppends() const {
  return m_CardType == CARD_CONTACTLESS || m_CardProtocol == SCARD_PROTOCOL_T1;
}

int SmartCard::TransmitPointer() { return transmit(false); }

// One exchange; `repeated` marks the single resend a 6Cxx answer allows.
int SmartCard::transmit(bool repeated) {
  if (haveBlockedCmd) {
    haveBlockedCmd = 0;
    traceCommand();
    traceResponse();
  }
  std::memset(m_Resp, 0, sizeof m_Resp);
  m_LastError = 0;
  log_apdu_command("SCS SEND", m_Capdu, m_CapduLen);

  uint8_t answer[kReceiveCapacity];
  int answerLength = kReceiveCapacity;
  bool sent = false;
  const int cardType = m_CardType;
  if (cardType == CARD_CONTACT) {
    if (m_ContactCardState != 1 && PowerOn() != 0) {
      emv_log("power on fail");
      return 0;
    }
    emv_log("contactReaderHandle = %d", m_ContactReaderHandle.load());
    std::lock_guard<std::mutex> lock(contactReaderMutex);
    cardRet = smart_card_transmit(m_ContactReaderHandle, m_Capdu, m_CapduLen, answer, &answerLength);
    sent = true;
  } else if (cardType == CARD_CONTACTLESS) {
    emv_log("contactLessReaderHandle = %d", m_ContactlessReaderHandle.load());
    std::lock_guard<std::mutex> lock(contactlessReaderMutex);
    cardRet = contactless_card_transmit(m_ContactlessReaderHandle, m_Capdu, m_CapduLen, answer,
                                        &answerLength);
    sent = true;
  }

  // An answer without a status word, or longer than the buffer it was given, is a failed transmit.
  if (sent && cardRet >= 0 && (answerLength < 2 || answerLength > kReceiveCapacity)) {
    emv_log("TransmitPointer answer length %d out of range", answerLength);
    cardRet = -1;
  }

  if (cardType == CARD_CONTACTLESS) {
    if (blockCmd) {
      haveBlockedCmd = 1;
      std::memcpy(m_HeldCapdu, m_Capdu, static_cast<size_t>(m_CapduLen));
      m_HeldCapduLen = m_CapduLen;
    } else {
      traceExchange(cardRet, 1, m_Capdu, m_CapduLen, 1, answer, answerLength);
    }
  }

  if (stopFlag) {
    emv_log("Stop Command, TransmitPointer return FALSE");
    stopFlag = 0;
    m_LastError = L3_STOP;
    // The answer is discarded: a held trace reports it as not received.
    cardRet = -1;
    return 0;
  }

  const int result = cardRet;
  if (!sent || result < 0) {
    m_LastError = (sent && result == DRIVER_TRANSMIT_TIMEOUT) ? L1_TIME_OUT_ERROR : L1_TRANSMISSION_ERROR;
    emv_log("TransmitPointer return FALSE[%d]", result);
    return 0;
  }

  m_RespLen = answerLength - 2;
  if (m_RespLen > 0) std::memcpy(m_Resp, answer, static_cast<size_t>(m_RespLen));
  m_Sw1 = answer[answerLength - 2];
  m_Sw2 = answer[answerLength - 1];
  log_apdu_response("SCS RECV", answer, answerLength);

  const uint8_t sw1 = m_Sw1;
  const uint8_t sw2 = m_Sw2;
  if (m_CmdId == CMD_GET_RESPONSE) {
    if (sw1 == 0x6C && !repeated) {
      m_Capdu[4] = sw2;
      return transmit(true);
    }
    m_CmdId = m_SavedCmdId;
    if (m_SavedSw1 != 0x61) {
      // The data are the GET RESPONSE's; the status is the one that made the kernel ask for them.
      m_Sw1 = m_SavedSw1;
      m_Sw2 = m_SavedSw2;
    }
    return 1;
  }
  if (sw1 == 0x6C && m_Capdu[4] == 0x00 && !repeated) {
    m_Capdu[4] = sw2;
    return transmit(true);
  }
  if (sw1 == 0x61) {
    m_SavedSw1 = 0x61;
    m_SavedCmdId = m_CmdId;
    m_SavedSw2 = sw2;
    return getResponse(sw2);
  }
  if (m_CardType == CARD_CONTACT && m_CardProtocol == SCARD_PROTOCOL_T0 &&
      (m_CmdId == CMD_SELECT || m_CmdId == CMD_GENERATE_AC) && t0WarningStatus(sw1, sw2)) {
    m_SavedSw1 = sw1;
    m_SavedSw2 = sw2;
    m_SavedCmdId = m_CmdId;
    return getResponse(0x00);
  }
  return 1;
}

// Fills the command buffer (header, Lc and data, Le as the mode says) and exchanges it.
int SmartCard::sendBuilt(uint8_t cmdId, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2,
                         const uint8_t* data, int length, int leMode) {
  // Callers pass length -1 for a negative offset, which ends here. The refusal leaves the command
  // buffer untouched, and m_LastError 0 sets it apart from a transport error.
  if (length < 0 || length > kMaxLc || (length > 0 && data == nullptr)) {
    emv_log("command data length %d refused", length);
    m_LastError = 0;
    return 0;
  }
  m_CmdId = cmdId;
  m_Capdu[0] = cla;
  m_Capdu[1] = ins;
  m_Capdu[2] = p1;
  m_Capdu[3] = p2;
  m_Capdu[4] = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(m_Capdu + 5, data, static_cast<size_t>(length));
  int count = 5 + length;
  // With 29 data bytes the command is 34 bytes long, or 35 with Le. The longest is 5 + 255 + 1 =
  // 261 bytes.
  if (leMode == LE_ALWAYS || (leMode == LE_RULE && leRuleAppends())) m_Capdu[count++] = 0x00;
  m_CapduLen = count;
  return TransmitPointer();
}

// A command without data: P3 is its Le.
static int headerOnly(SmartCard& card, uint8_t cmdId, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2,
                      uint8_t le) {
  card.m_CmdId = cmdId;
  card.m_Capdu[0] = cla;
  card.m_Capdu[1] = ins;
  card.m_Capdu[2] = p1;
  card.m_Capdu[3] = p2;
  card.m_Capdu[4] = le;
  card.m_CapduLen = 5;
  return card.TransmitPointer();
}

// A null result alone would not stop a command of length 0, which is why callers with a negative
// offset also force the length to -1.
static const uint8_t* offsetData(const uint8_t* data, int offset) {
  return (data == nullptr || offset < 0) ? nullptr : data + offset;
}

// P1 04 selects by name; P2 is 00 for the first match and 02 for the next one with the same
// partial name.
int SmartCard::selectApplication(const uint8_t* name, int offset, int length, int first) {
  return sendBuilt(CMD_SELECT, 0x00, 0xA4, 0x04, first != 0 ? 0x00 : 0x02, offsetData(name, offset),
                   offset < 0 ? -1 : length, LE_RULE);
}

// The SFI sits in the upper five bits of P2 and 100 below them says that P1 is a record number:
// SFI 2 gives 14.
int SmartCard::readRecord(uint8_t sfi, uint8_t record) {
  return headerOnly(*this, CMD_READ_RECORD, 0x00, 0xB2, record, static_cast<uint8_t>((sfi << 3) | 0x04),
                    0x00);
}

// The data go out as given; no 83 template is put around them here.
int SmartCard::getProcessingOptions(const uint8_t* data, int offset, int length) {
  return sendBuilt(CMD_GPO, 0x80, 0xA8, 0x00, 0x00, offsetData(data, offset), offset < 0 ? -1 : length,
                   LE_RULE);
}

// P1 and P2 together are the tag, for example 9F and 36.
int SmartCard::getData(uint8_t p1, uint8_t p2) {
  return headerOnly(*this, CMD_GET_DATA, 0x80, 0xCA, p1, p2, 0x00);
}

int SmartCard::putData(uint8_t p1, uint8_t p2, const uint8_t* data, int offset, int length) {
  return sendBuilt(CMD_PUT_DATA, 0x80, 0xDA, p1, p2, offsetData(data, offset), offset < 0 ? -1 : length,
                   NO_LE);
}

int SmartCard::internalAuthenticate(const uint8_t* data, int offset, int length) {
  return sendBuilt(CMD_INTERNAL_AUTHENTICATE, 0x00, 0x88, 0x00, 0x00, offsetData(data, offset),
                   offset < 0 ? -1 : length, LE_RULE);
}

// Bit 10 of P1 follows cda alone, whatever the caller had in it: 80 with cda becomes 90, and 50
// without it becomes 40.
int SmartCard::generateAC(uint8_t referenceControl, int cda, const uint8_t* data, int offset, int length) {
  const uint8_t p1 = cda != 0 ? static_cast<uint8_t>(referenceControl | 0x10)
                              : static_cast<uint8_t>(referenceControl & ~0x10);
  return sendBuilt(CMD_GENERATE_AC, 0x80, 0xAE, p1, 0x00, offsetData(data, offset), offset < 0 ? -1 : length,
                   LE_RULE);
}

int SmartCard::externalAuthenticate(const uint8_t* data, int offset, int length) {
  return sendBuilt(CMD_EXTERNAL_AUTHENTICATE, 0x00, 0x82, 0x00, 0x00, offsetData(data, offset),
                   offset < 0 ? -1 : length, LE_RULE);
}

int SmartCard::getChallenge() { return headerOnly(*this, CMD_GET_CHALLENGE, 0x00, 0x84, 0x00, 0x00, 0x00); }

// The PIN block travels in the data; logs and traces recognise it by instruction byte 20 and hide
// everything after the fifth byte.
int SmartCard::verify(uint8_t p2, const uint8_t* data, int length) {
  return sendBuilt(CMD_VERIFY, 0x00, 0x20, 0x00, p2, data, length, NO_LE);
}

int SmartCard::computeCryptographicChecksum(const uint8_t* data, int length) {
  return sendBuilt(CMD_CCC, 0x80, 0x2A, 0x8E, 0x80, data, length, LE_ALWAYS);
}

int SmartCard::recoverAC(const uint8_t* data, int length) {
  return sendBuilt(CMD_RECOVER_AC, 0x80, 0xD0, 0x00, 0x00, data, length, LE_ALWAYS);
}

int SmartCard::sendD0Command(uint8_t p1, const uint8_t* data, int length) {
  return sendBuilt(CMD_MAGSTRIPE_D0, 0x80, 0xD0, p1, 0x00, data, length, LE_ALWAYS);
}

int SmartCard::exchangeRelayResistanceData(const uint8_t* data, int length) {
  return sendBuilt(CMD_EXCHANGE_RRD, 0x80, 0xEA, 0x00, 0x00, data, length, LE_ALWAYS);
}

// Replaces the pending command, so the m_Saved fields must be set before this is called.
int SmartCard::getResponse(uint8_t le) {
  return headerOnly(*this, CMD_GET_RESPONSE, 0x00, 0xC0, 0x00, 0x00, le);
}

int SmartCard::sendScriptCommand(const uint8_t* command, int offset, int length) {
  const uint8_t* cmd = offsetData(command, offset);
  if (cmd == nullptr || length < 5) {
    emv_log("script command length %d refused", length);
    m_LastError = 0;
    return 0;
  }
  // P3 is Le when nothing follows it and Lc otherwise. Bytes beyond Lc are dropped and sendBuilt
  // decides on Le: 14 bytes with Lc 8 go out as 13, plus 00 on T=1 or contactless.
  const uint8_t p3 = cmd[4];
  if (p3 == 0x00 || length == 5) {
    return headerOnly(*this, CMD_SCRIPT, cmd[0], cmd[1], cmd[2], cmd[3], p3);
  }
  // The issuer's P3 names the data bytes; a command shorter than that is not sent.
  if (5 + p3 > length) {
    emv_log("script command length %d shorter than its Lc %d", length, p3);
    m_LastError = 0;
    return 0;
  }
  return sendBuilt(CMD_SCRIPT, cmd[0], cmd[1], cmd[2], cmd[3], cmd + 5, p3, LE_RULE);
}

// Returns the length including the status word, -1 when nothing usable came back and -2 when dst
// cannot hold it. The 61xx and 6Cxx rules still apply, but the T=0 warning rule does not.
int SmartCard::transmitRaw(const uint8_t* command, int length, uint8_t* dst, int capacity) {
  m_CmdId = CMD_RAW;
  if (command == nullptr || length <= 0 || length > static_cast<int>(sizeof m_Capdu)) {
    emv_log("transmit error -1, command length[%d]", length);
    return -1;
  }
  std::memset(m_Capdu, 0, sizeof m_Capdu);
  std::memcpy(m_Capdu, command, static_cast<size_t>(length));
  m_CapduLen = length;
  if (TransmitPointer() == 0) return -1;
  // The card has already carried out the command by now, so -2 does not mean that it was not sent.
  if (dst == nullptr || m_RespLen + 2 > capacity) {
    emv_log("transmit error -2, respDataLength[%d] ApduResp.LengthOut[%d]", capacity, m_RespLen);
    return -2;
  }
  if (m_RespLen > 0) std::memcpy(dst, m_Resp, static_cast<size_t>(m_RespLen));
  dst[m_RespLen] = m_Sw1;
  dst[m_RespLen + 1] = m_Sw2;
  return m_RespLen + 2;
}
