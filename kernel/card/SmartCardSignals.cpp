// Signals of the card-reader object to the application: user-interface requests, outcomes, the
// PayPass data exchange and the trace of contactless APDUs.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "card/SmartCard.h"
#include "common/KernelLog.h"
#include "common/LogMasking.h"

namespace {

constexpr uint8_t kCommandFrame = 0xAA;
constexpr uint8_t kResponseFrame = 0xBB;
constexpr int kUirdLength = 22;
// The two length bytes after 82 can express no more than this; sendDataExchange refuses longer
// values before appendTlv sees them.
constexpr int kMaxBerLength = 0xFFFF;

// Tag, BER length (one, two or three bytes) and value.
void appendTlv(std::vector<uint8_t>& frame, const uint8_t tag[3], const uint8_t* value, int length) {
  frame.insert(frame.end(), tag, tag + 3);
  // 100 is written as 64, 200 as 81 C8 and 300 as 82 01 2C.
  if (length < 0x80) {
    frame.push_back(static_cast<uint8_t>(length));
  } else if (length <= 0xFF) {
    frame.push_back(0x81);
    frame.push_back(static_cast<uint8_t>(length));
  } else {
    frame.push_back(0x82);
    frame.push_back(static_cast<uint8_t>(length >> 8));
    frame.push_back(static_cast<uint8_t>(length));
  }
  if (length > 0) frame.insert(frame.end(), value, value + length);
}

// AA 00 len command; a PIN in the command never leaves the kernel, so its bytes go out as zeros.
void appendCommandFrame(std::vector<uint8_t>& frame, const uint8_t* command, int length) {
  frame.push_back(kCommandFrame);
  frame.push_back(0x00);
  frame.push_back(static_cast<uint8_t>(length));
  const size_t start = frame.size();
  if (length > 0) frame.insert(frame.end(), command, command + length);
  // Only the copy in the frame is blanked. The header and Lc stay readable, and commandCarriesPin
  // requires more than five bytes, so the start of the fill lies inside the frame.
  if (commandCarriesPin(command, length)) {
    std::fill(frame.begin() + static_cast<std::ptrdiff_t>(start) + 5, frame.end(), 0x00);
  }
}

// Length zero marks a failed exchange; a real answer has at least its two status bytes.
void appendFailedResponseFrame(std::vector<uint8_t>& frame) {
  frame.push_back(kResponseFrame);
  frame.push_back(0x00);
  frame.push_back(0x00);
}

// The length is two bytes, high byte first, and includes the status word: 258 bytes give BB 01 02.
void appendResponseFrameHeader(std::vector<uint8_t>& frame, int answerLength) {
  frame.push_back(kResponseFrame);
  frame.push_back(static_cast<uint8_t>(answerLength >> 8));
  frame.push_back(static_cast<uint8_t>(answerLength));
}

// The answer (data and status word) after its header; the card data in it (PAN, tracks, card
// verification values) go out hidden as in the log.
void appendAnswer(std::vector<uint8_t>& frame, const uint8_t* answer, int answerLength) {
  if (answerLength <= 0) return;
  const size_t start = frame.size();
  frame.insert(frame.end(), answer, answer + answerLength);
  if (answerLength > 2) hideCardDataInPlace(frame.data() + start, answerLength - 2);
}

}  // namespace

// The pointer is atomic. Senders load it once into a local, so a callback removed between their
// test and their call does not become a null call.
void SmartCard::setSignalCallback(SignalCallback callback) { signalNotifier = callback; }

// Only the value 1 switches a signal on; any other value switches it off.
void SmartCard::setSignalEnables(int ui, int outcome, int dataExchange, int apduTrace) {
  signalEnable[SIGNAL_UI_REQUEST] = ui == 1;
  signalEnable[SIGNAL_OUTCOME] = outcome == 1;
  signalEnable[SIGNAL_DATA_EXCHANGE] = dataExchange == 1;
  signalEnable[SIGNAL_APDU_TRACE] = apduTrace == 1;
}

// The callback runs on the calling thread, and the frames passed in are local vectors, so a
// receiver must copy what it wants to keep.
void SmartCard::emitTrace(const uint8_t* frame, int length) {
  SignalCallback callback = signalNotifier;
  if (!signalEnable[SIGNAL_APDU_TRACE] || callback == nullptr) return;
  callback(SIGNAL_APDU_TRACE, frame, length);
}

void SmartCard::sendOutcomeSignal() {
  SignalCallback callback = signalNotifier;
  if (signalEnable[SIGNAL_OUTCOME] && callback != nullptr) callback(SIGNAL_OUTCOME, nullptr, 0);
}

// The caller must supply 22 readable bytes, as no length is passed. They go out as a 26-byte
// object: three tag bytes, length 16 and the value.
void SmartCard::sendUserInterfaceRequest(const uint8_t* uird22) {
  SignalCallback callback = signalNotifier;
  if (!signalEnable[SIGNAL_UI_REQUEST] || callback == nullptr || uird22 == nullptr) return;
  uint8_t frame[4 + kUirdLength] = {0xDF, 0x81, 0x16, kUirdLength};
  std::memcpy(frame + 4, uird22, kUirdLength);
  callback(SIGNAL_UI_REQUEST, frame, static_cast<int>(sizeof frame));
}

void SmartCard::sendDataExchange(int withSend, const uint8_t* send, int sendLen, int withNeeded,
                                 const uint8_t* needed, int neededLen) {
  SignalCallback callback = signalNotifier;
  if (!signalEnable[SIGNAL_DATA_EXCHANGE] || callback == nullptr) return;
  // An unusable length or pointer turns into an empty object, so the tag is still sent with length
  // 0.
  if (sendLen < 0 || (sendLen > 0 && send == nullptr)) sendLen = 0;
  if (neededLen < 0 || (neededLen > 0 && needed == nullptr)) neededLen = 0;
  if (sendLen > kMaxBerLength || neededLen > kMaxBerLength) {
    emv_log("sendDataExchange length refused, send[%d] needed[%d]", sendLen, neededLen);
    return;
  }
  // A held exchange is released around this signal: the application sees the command, then the
  // exchanged data, then the card's response. The early returns above leave it held.
  const bool held = haveBlockedCmd != 0;
  if (held) traceCommand();

  static const uint8_t kDataToSend[3] = {0xFF, 0x81, 0x04};
  static const uint8_t kDataNeeded[3] = {0xDF, 0x81, 0x06};
  std::vector<uint8_t> frame;
  if (withSend != 0) appendTlv(frame, kDataToSend, send, sendLen);
  if (withNeeded != 0) appendTlv(frame, kDataNeeded, needed, neededLen);
  callback(SIGNAL_DATA_EXCHANGE, frame.data(), static_cast<int>(frame.size()));

  if (held) {
    haveBlockedCmd = 0;
    traceResponse();
  }
}

// Ending the hold first releases a pending exchange, command before response, so that it is not
// lost. Holding starts only when both data exchange and APDU trace are enabled, since otherwise
// there is no order to keep.
void SmartCard::setBlockCmd(int hold) {
  if (haveBlockedCmd && hold == 0) {
    haveBlockedCmd = 0;
    traceCommand();
    traceResponse();
  }
  if (hold == 0) {
    blockCmd = 0;
  } else if (signalEnable[SIGNAL_DATA_EXCHANGE] && signalEnable[SIGNAL_APDU_TRACE]) {
    blockCmd = static_cast<uint8_t>(hold);
  }
}

// Uses the copy made when the exchange was held, because m_Capdu may already contain the next
// command.
void SmartCard::traceCommand() {
  if (!signalEnable[SIGNAL_APDU_TRACE] || signalNotifier.load() == nullptr) return;
  std::vector<uint8_t> frame;
  appendCommandFrame(frame, m_HeldCapdu, m_HeldCapduLen);
  emitTrace(frame.data(), static_cast<int>(frame.size()));
}

void SmartCard::traceResponse() {
  if (!signalEnable[SIGNAL_APDU_TRACE] || signalNotifier.load() == nullptr) return;
  std::vector<uint8_t> frame;
  if (cardRet < 0) {
    appendFailedResponseFrame(frame);
  } else {
    appendResponseFrameHeader(frame, m_RespLen + 2);
    if (m_RespLen > 0) frame.insert(frame.end(), m_Resp, m_Resp + m_RespLen);
    hideCardDataInPlace(frame.data() + frame.size() - (m_RespLen > 0 ? m_RespLen : 0), m_RespLen);
    frame.push_back(m_Sw1);
    frame.push_back(m_Sw2);
  }
  emitTrace(frame.data(), static_cast<int>(frame.size()));
}

void SmartCard::traceExchange(int driverResult, int withCommand, const uint8_t* command, int commandLen,
                              int withResponse, const uint8_t* answer, int answerLen) {
  if (!signalEnable[SIGNAL_APDU_TRACE] || signalNotifier.load() == nullptr) return;
  std::vector<uint8_t> frame;
  if (withCommand != 0) appendCommandFrame(frame, command, commandLen);
  if (withResponse != 0) {
    if (driverResult < 0 || answer == nullptr || answerLen < 0) {
      appendFailedResponseFrame(frame);
    } else {
      appendResponseFrameHeader(frame, answerLen);
      appendAnswer(frame, answer, answerLen);
    }
  }
  emitTrace(frame.data(), static_cast<int>(frame.size()));
}
