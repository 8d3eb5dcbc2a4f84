/*
 * Keeps the state of the contact and contactless readers in step with the terminal driver, from
 * opening through power-on to closing. open registers the driver callbacks and starts contactless
 * polling; PowerOn then acts on the reader that m_CardType names and stores the ATR, and PowerOff
 * and Close take the card and the reader down again. A reader's handle and slot state change here
 * under that reader's own mutex, which is not recursive, so methods release it before calling one
 * another. After a failed checksum command, Close can leave the contactless reader open, and the
 * next open waits and restarts polling on the same handle.
 */
#include "card/SmartCard.h"

#include <cstring>

#include "card/TerminalDriver.h"
#include "common/KernelEnvironment.h"
#include "common/KernelLog.h"

// ---- class-level state ---------------------------------------------------------------------------

std::atomic<uint8_t> SmartCard::m_ContactSlotState{0};
std::atomic<uint8_t> SmartCard::m_ContactlessSlotState{0};
std::atomic<uint8_t> SmartCard::m_ContactCardState{0};
std::atomic<uint8_t> SmartCard::m_ContactlessCardState{0};
std::atomic<uint8_t> SmartCard::contactInsertDuringContactless{0};
std::atomic<uint8_t> SmartCard::m_CardProtocol{SCARD_PROTOCOL_T0};
std::atomic<uint8_t> SmartCard::fastestQpbocProcess{0};
std::atomic<uint8_t> SmartCard::antiShakeEnable{0};
std::atomic<uint8_t> SmartCard::detachAllowed{1};
std::atomic<uint8_t> SmartCard::blockCmd{0};
std::atomic<uint8_t> SmartCard::haveBlockedCmd{0};
std::atomic<uint8_t> SmartCard::cccPending{0};
std::atomic<uint8_t> SmartCard::directPowerOn{0};
std::atomic<uint8_t> SmartCard::contactlessClosed{0};
std::atomic<uint8_t> SmartCard::cardTapped{0};
std::atomic<SmartCard*> SmartCard::mInstance{nullptr};
std::atomic<int> SmartCard::m_ContactReaderHandle{-1};
std::atomic<int> SmartCard::m_ContactlessReaderHandle{-1};
std::atomic<int> SmartCard::m_CardType{CARD_NONE};
std::atomic<int> SmartCard::m_AtrLength{0};
uint8_t SmartCard::m_Atr[128];
std::atomic<int> SmartCard::cccRetryCount{0};
std::atomic<CardTapNotifier> SmartCard::cardTapedNotifier{nullptr};
std::mutex SmartCard::contactReaderMutex;
std::mutex SmartCard::contactlessReaderMutex;
std::mutex SmartCard::cardEventMutex;
std::mutex SmartCard::atrMutex;

std::atomic<int> cardRet{-1};
std::atomic<uint8_t> cccError{0};
// With 2 the choice falls to detachAllowed, which starts at 1, so PowerOff detaches by default.
std::atomic<int> detachMust{2};
std::atomic<CardEventCallback> m_cardEventOccured{nullptr};

namespace {

constexpr int kAtrCapacity = static_cast<int>(sizeof(SmartCard::m_Atr));

// Back-off before polling restarts for the n-th COMPUTE CRYPTOGRAPHIC CHECKSUM retry.
unsigned cccBackoffMicros(int retry) {
  // Microseconds, doubling each time: retry 1 waits 0.3 s, retry 3 waits 1.2 s, and from retry 6
  // on the wait stays at 9.6 s.
  static const unsigned delays[] = {300000, 600000, 1200000, 2400000, 4800000};
  if (retry >= 1 && retry <= 5) return delays[retry - 1];
  return 9600000;
}

// Bytes and length change under one lock, so getAtr cannot pair a new length with old bytes. The
// length is not checked here: callers must have limited it to 0..kAtrCapacity.
void storeAtr(const uint8_t* atr, int length) {
  std::lock_guard<std::mutex> lock(SmartCard::atrMutex);
  std::memcpy(SmartCard::m_Atr, atr, static_cast<size_t>(length));
  SmartCard::m_AtrLength = length;
}

}  // namespace

// ---- construction ----------------------------------------------------------------------------------

SmartCard::SmartCard(CardTapNotifier tapNotifier)
    : m_CmdId(0),
      m_SavedCmdId(0),
      m_SavedSw1(0),
      m_SavedSw2(0),
      m_LastError(0),
      m_Capdu{},
      m_CapduLen(0),
      m_HeldCapdu{},
      m_HeldCapduLen(0),
      mSemWaitAntiShake{},
      signalNotifier(nullptr),
      mAntiShakeFlag(0),
      stopDisabled(0),
      stopFlag(0),
      m_RespLen(0),
      m_Resp{},
      m_Sw1(0),
      m_Sw2(0) {
  for (auto& enable : signalEnable) enable = 0;
  cardTapedNotifier = tapNotifier;
  // The count starts at 0, so a wait blocks until someone posts.
  sem_init(&mSemWaitAntiShake, 0, 0);
  // Set after sem_init, so a thread that finds the object through this pointer finds a usable
  // semaphore.
  mInstance = this;
  cccRetryCount = 0;
  cccError = 0;
  cccPending = 0;
  directPowerOn = 0;
  blockCmd = 0;
  haveBlockedCmd = 0;
  cardRet = -1;
  cardTapped = 0;
}

SmartCard::~SmartCard() {
  SmartCard* self = this;
  // Clears the pointer only if it still names this object; an instance created later stays
  // registered.
  mInstance.compare_exchange_strong(self, nullptr);
  sem_destroy(&mSemWaitAntiShake);
}

// Leaves cccPending, cccError and cccRetryCount alone, so a checksum retry carries over into the
// next transaction. Reader handles and card states are untouched as well.
int SmartCard::resetForTransaction() {
  stopDisabled = 0;
  stopFlag = 0;
  directPowerOn = 0;
  blockCmd = 0;
  haveBlockedCmd = 0;
  cardTapped = 0;
  cardRet = -1;
  return -1;
}

void SmartCard::setCardEventCallback(CardEventCallback callback) { m_cardEventOccured = callback; }

// ---- readers -----------------------------------------------------------------------------------------

int SmartCard::open(int reader) {
  directPowerOn = 0;
  if (reader < READER_BOTH || reader > READER_CONTACTLESS) {
    emv_log("open reader %d is invalid", reader);
    return -3;
  }

  // After the range check this means READER_BOTH or READER_CONTACT. A slot that is already open is
  // skipped, so open may be called repeatedly.
  if (reader != READER_CONTACTLESS) {
    std::lock_guard<std::mutex> lock(contactReaderMutex);
    if (m_ContactSlotState == 0) {
      emv_log("contact_card_open");
      // Open before the driver's first callback: a card already in the slot is reported from the
      // driver's thread while smart_card_open runs, and the card thread drops events of a closed
      // reader. Its power-on waits for this lock, so it sees the handle.
      m_ContactSlotState = 1;
      const int handle = smart_card_open(0, contact_card_callback, nullptr);
      m_ContactReaderHandle = handle;
      if (handle < 0) {
        m_ContactSlotState = 0;
        emv_log("smart_card_open error");
        return -1;
      }
    }
  }

  // With READER_BOTH this part is reached only once the contact reader is open. A failure below
  // returns -1 but leaves that contact reader open, so the caller still has to close it.
  if (reader == READER_BOTH || reader == READER_CONTACTLESS) {
    std::lock_guard<std::mutex> lock(contactlessReaderMutex);
    if (m_ContactlessSlotState == 0) {
      emv_log("contactless_card_open");
      int error = -1;
      const int handle = contactless_card_open(contactless_card_callback, nullptr, &error);
      // Unlike the contact reader, where only a negative handle is a failure, 0 is one here. error
      // starts at -1, so the driver must also write a non-negative value for the open to count.
      if (handle == 0 || error < 0) {
        emv_log("contactless_card_open error");
        return -1;
      }
      m_ContactlessReaderHandle = handle;
      m_ContactlessSlotState = 1;  // before polling can report a card, as for the contact reader
      if (contactless_card_search_target_begin(handle, 0, 0, -1) < 0) {
        m_ContactlessSlotState = 0;
        emv_log("contactless_card_search_target_begin error");
        contactless_card_close(handle);
        m_ContactlessReaderHandle = -1;
        return -1;
      }
    } else if (cccPending && cccError) {
      // The reader was kept open for a CCC retry: wait the back-off, then poll again.
      emv_log("ccc waiting");
      // Incremented before use, so the first retry is number 1 and waits 300000 microseconds.
      const int retry = ++cccRetryCount;
      emv_log("cccError[%d], CCC Timer[%d], ", static_cast<int>(cccError.load()), retry);
      // Used up here: a later open comes back into this branch only if both flags have been set
      // again.
      cccError = 0;
      cccPending = 0;
      // The reader's lock is held during the wait, so PowerOn, PowerOff and Close for this reader
      // block until it ends.
      kernelEnvironment().sleepMicros(cccBackoffMicros(retry));
      const int handle = m_ContactlessReaderHandle;
      const int result = contactless_card_search_target_begin(handle, 0, 0, -1);
      if (result < 0) {
        m_ContactlessSlotState = 0;
        contactless_card_close(handle);
        m_ContactlessReaderHandle = -1;
        emv_log("contactless_card_search_target_begin error,Handler[%d], error[%x]", handle,
                static_cast<unsigned>(-result));
        return -1;
      }
    } else {
      // The reader is already open and no retry is due, so the series ends and the next back-off
      // starts from the shortest wait.
      cccRetryCount = 0;
    }
    // Lets the next Close act on the reader again instead of treating it as already closed.
    contactlessClosed = 0;
    detachAllowed = 1;
  }

  emv_log("SmartCard::open success");
  return 0;
}

int SmartCard::openContactDirect(int reader, int mode) {
  // Every other combination is a plain open, which also clears directPowerOn.
  if (reader != READER_CONTACT || mode != 1) return open(reader);
  {
    std::lock_guard<std::mutex> lock(contactReaderMutex);
    if (m_ContactSlotState == 0) {
      emv_log("contact_card_open");
      // Set before smart_card_open because the driver may call back while that call is still
      // running. A slot that is already open skips this and leaves the flag as it was.
      directPowerOn = 1;
      m_ContactSlotState = 1;  // before the driver's first callback, as in open()
      const int handle = smart_card_open(0, contact_card_callback, nullptr);
      m_ContactReaderHandle = handle;
      if (handle < 0) {
        m_ContactSlotState = 0;
        emv_log("smart_card_openerror");
        return -1;
      }
    }
    // PowerOn picks its reader from m_CardType, so this must come first. The enclosing braces
    // release contactReaderMutex, which PowerOn takes itself; holding it across the call would
    // deadlock.
    m_CardType = CARD_CONTACT;
  }
  if (PowerOn() != 0) {
    emv_log("contact card poweron error");
    Close(READER_CONTACT);
    return -2;
  }
  return 0;
}

void SmartCard::Close(int reader) {
  emv_log("SmartCard Close, reader=%d", reader);
  contactInsertDuringContactless = 0;

  if (reader == READER_BOTH || reader == READER_CONTACT) {
    std::unique_lock<std::mutex> lock(contactReaderMutex);
    if (m_ContactSlotState != 0) {
      if (m_ContactCardState == 1) {
        // PowerOff takes the same mutex, so it is released around the call and taken again for the
        // remaining steps.
        lock.unlock();
        PowerOff(READER_CONTACT);
        lock.lock();
      }
      m_ContactCardState = 0;
      m_ContactSlotState = 0;
      emv_log("Close contact card reader");
      smart_card_close(m_ContactReaderHandle);
    }
    m_ContactReaderHandle = -1;
  }

  if (reader == READER_BOTH || reader == READER_CONTACTLESS) {
    std::unique_lock<std::mutex> lock(contactlessReaderMutex);
    bool closeReader = true;
    if (m_ContactlessSlotState != 0) {
      // State 0 means polling is still running; the search is ended before the reader is closed.
      if (m_ContactlessCardState == 0) {
        emv_log("contactless_card_search_target_end");
        contactless_card_search_target_end(m_ContactlessReaderHandle);
      }
      // Both conditions must be read before PowerOff, which resets m_CardType to CARD_NONE and the
      // card state to 2.
      if (m_ContactlessCardState == 1 && m_CardType == CARD_CONTACTLESS) {
        lock.unlock();
        PowerOff(READER_CONTACTLESS);
        lock.lock();
        m_ContactlessCardState = 0;
        // With all three true the slot state stays 1 and the handle stays valid, which is what
        // takes the next open into its retry branch.
        if (cccPending && cccError && detachAllowed == 0) {
          // Kept open for the CCC retry; the next open waits the back-off and polls again.
          detachMust = 2;
          contactlessClosed = 1;
          closeReader = false;
        }
      } else if (contactlessClosed) {
        // Reached when Close is repeated after the reader was kept open for a retry: slot state
        // and handle are left for the next open.
        emv_log("contactless have closed, do nothing");
        closeReader = false;
      } else {
        m_ContactlessCardState = 0;
      }
      if (closeReader) {
        m_ContactlessSlotState = 0;
        emv_log("Close contactless card reader");
        contactless_card_close(m_ContactlessReaderHandle);
      }
    }
    // Also runs when the slot was already closed, so the handle ends at -1 and detachMust returns
    // to its default either way.
    if (closeReader) {
      antiShakeEnable = 0;
      m_ContactlessReaderHandle = -1;
      detachMust = 2;
    }
  }
}

// ---- power -------------------------------------------------------------------------------------------

int SmartCard::PowerOn() {
  // Read once, so a change by another thread cannot make the two branches disagree. CARD_NONE
  // matches neither and ends in -1.
  const int type = m_CardType;
  if (type == CARD_CONTACT) {
    std::lock_guard<std::mutex> lock(contactReaderMutex);
    emv_log("power On CARD_CONTACT");
    if (m_ContactSlotState != 0) {
      // A card that is already powered keeps its ATR and protocol. The contactless branch has no
      // such shortcut and attaches on each call.
      if (m_ContactCardState == 1) return 0;
      uint8_t atr[kAtrCapacity];
      int atrLength = kAtrCapacity;
      SmartCardSlotInfoRecord slotInfo;
      std::memset(&slotInfo, 0, sizeof slotInfo);
      const int result = smart_card_power_on(m_ContactReaderHandle, atr, &atrLength, &slotInfo);
      // atrLength goes in as the buffer size and comes back as the ATR length, so it is checked
      // before storeAtr copies that many bytes.
      if (result >= 0 && atrLength >= 0 && atrLength <= kAtrCapacity) {
        storeAtr(atr, atrLength);
        // T0 (second ATR byte) bit 8 announces TD1, which names T=1 here.
        uint8_t protocol = SCARD_PROTOCOL_T0;
        // For example, a second byte of 0xE5 has the bit set and selects T1, while 0x65 does not
        // and selects T0; an ATR shorter than two bytes also gives T0.
        if (atrLength >= 2 && (atr[1] & 0x80) != 0) {
          protocol = SCARD_PROTOCOL_T1;
          emv_log("SCARD_PROTOCOL_T1");
        } else {
          emv_log("SCARD_PROTOCOL_T0");
        }
        m_ContactCardState = 1;
        m_CardProtocol = protocol;
        return 0;
      }
      if (result >= 0) emv_log("smart_card_power_on ATR length %d out of range", atrLength);
    }
  } else if (type == CARD_CONTACTLESS) {
    std::lock_guard<std::mutex> lock(contactlessReaderMutex);
    emv_log("power On CARD_CONTACTLESS");
    if (m_ContactlessSlotState != 0) {
      emv_log("contactless_card_attach_target");
      uint8_t atr[kAtrCapacity];
      const int result = contactless_card_attach_target(m_ContactlessReaderHandle, atr, kAtrCapacity);
      // The result is length and status in one: 20 stores 20 bytes and succeeds, 0 or a negative
      // value fails, and 129 or more is refused before anything is copied.
      if (result > kAtrCapacity) {
        emv_log("contactless_card_attach_target length %d out of range", result);
      } else if (result > 0) {
        emv_log("contactless_card_attach_target return %d", result);
        storeAtr(atr, result);
        m_ContactlessCardState = 1;
        return 0;
      }
    }
  }
  emv_log("SmartCard PowerOn fail");
  return -1;
}

int SmartCard::PowerOff(int reader) {
  emv_log("SmartCard PowerOff");
  if (reader == READER_BOTH || reader == READER_CONTACT) {
    std::lock_guard<std::mutex> lock(contactReaderMutex);
    // The type is reset only if it names this reader, so powering off the contact card leaves a
    // current contactless card selected.
    int expected = CARD_CONTACT;
    m_CardType.compare_exchange_strong(expected, CARD_NONE);
    if (m_ContactCardState == 1) {
      m_ContactCardState = 2;
      smart_card_power_off(m_ContactReaderHandle);
    }
  }
  if (reader == READER_BOTH || reader == READER_CONTACTLESS) {
    std::lock_guard<std::mutex> lock(contactlessReaderMutex);
    int expected = CARD_CONTACTLESS;
    m_CardType.compare_exchange_strong(expected, CARD_NONE);
    if (m_ContactlessCardState == 1) {
      // Policy 1 detaches in any case and 0 never does. With 2, detachAllowed 1 detaches;
      // detachAllowed 0 goes on to the retry test, which resets the field only when a checksum
      // retry is pending.
      const int policy = detachMust;
      if (policy == 1 || (detachAllowed && policy != 0)) {
        emv_log("detachMust : %d", policy);
        contactless_card_detach_target(m_ContactlessReaderHandle);
      } else if (cccPending && cccError) {
        // The card stays in the field for the CCC retry: only reset the field.
        contactless_card_send_control_command(m_ContactlessReaderHandle,
                                              CONTACTLESS_CONTROL_RESET_FIELD, nullptr, 0);
        emv_log("do not need detach target");
      }
      // Set on every path, even when the card was neither detached nor reset, so a second PowerOff
      // does nothing more to it.
      m_ContactlessCardState = 2;
    }
  }
  return 0;
}

// ---- queries -----------------------------------------------------------------------------------------

uint8_t SmartCard::getCardType() { return static_cast<uint8_t>(m_CardType.load()); }

int SmartCard::getLastError() { return m_LastError; }

void SmartCard::setLastError(int error) { m_LastError = error; }

// Asks the driver about slot 0 directly; it takes no lock and does not consult the stored slot or
// card state.
int SmartCard::queryContactCardPresence() {
  emv_log("SmartCard::queryContactCardPresence");
  return smart_card_query_presence(0);
}

int SmartCard::getAtr(uint8_t* dst) {
  std::lock_guard<std::mutex> lock(atrMutex);
  const int length = m_AtrLength;
  // A null dst copies nothing, so a caller can ask for the length alone.
  if (dst != nullptr && length > 0) std::memcpy(dst, m_Atr, static_cast<size_t>(length));
  return length;
}

// Adopts a reader handle that the caller already holds: no driver open is made and no callback is
// registered here.
int SmartCard::setSmartCardhandle(int cardType, int handle, int needPowerOn, int protocol) {
  emv_log("SmartCard::setSmartCardhandle, cardType:%d, cardHandle:%d, needPoweron:%d, contactProtocol:%d",
          cardType, handle, needPowerOn, protocol);
  if (cardType != CARD_CONTACT && cardType != CARD_CONTACTLESS) {
    emv_log("SmartCard::setSmartCardhandle, error card type");
    return -1;
  }
  // The protocol matters only for a contact card that is already powered; otherwise PowerOn
  // derives it from the ATR and overwrites the value stored below.
  if (cardType == CARD_CONTACT && needPowerOn == 0 && protocol >= 2) {
    emv_log("SmartCard::setSmartCardhandle, error contact protocol");
    return -1;
  }
  // Maps 0 to state 1 (powered) and 1 to state 0 (none). needPowerOn must be 0 or 1, since another
  // value gives no defined state: 2 would become 3.
  const uint8_t cardState = static_cast<uint8_t>(needPowerOn ^ 1);
  m_CardProtocol = static_cast<uint8_t>(protocol);
  m_CardType = cardType;
  if (cardType == CARD_CONTACT) {
    std::lock_guard<std::mutex> lock(contactReaderMutex);
    m_ContactReaderHandle = handle;
    m_ContactSlotState = 1;
    m_ContactCardState = cardState;
  } else {
    std::lock_guard<std::mutex> lock(contactlessReaderMutex);
    m_ContactlessReaderHandle = handle;
    m_ContactlessSlotState = 1;
    m_ContactlessCardState = cardState;
  }
  // Called only after the scopes above have released the reader's mutex, because PowerOn locks it
  // again; m_CardType is already set and directs it to the right reader.
  if (needPowerOn == 1) return PowerOn();
  return 0;
}
