#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "card/CardEvents.h"

// Current card (SmartCard::m_CardType).
constexpr int CARD_CONTACT = 1;
constexpr int CARD_CONTACTLESS = 2;
constexpr int CARD_NONE = 255;

// Result of the last exchange (SmartCard::getLastError); the values are the error bit codes the
// PayPass steps put into Error Indication.
constexpr int L1_TIME_OUT_ERROR = 1;
constexpr int L1_TRANSMISSION_ERROR = 2;
constexpr int L3_STOP = 514;

// Transport protocol of the contact card, from its ATR.
constexpr uint8_t SCARD_PROTOCOL_T0 = 0;
constexpr uint8_t SCARD_PROTOCOL_T1 = 1;

// Reader numbers of open/Close/PowerOff.
constexpr int READER_BOTH = 0;
constexpr int READER_CONTACT = 1;
constexpr int READER_CONTACTLESS = 2;

// Command identifiers (SmartCard::m_CmdId).
enum CommandId : uint8_t {
  CMD_RAW = 0,
  CMD_READ_RECORD = 1,
  CMD_SELECT = 2,
  CMD_VERIFY = 3,
  CMD_GPO = 4,
  CMD_INTERNAL_AUTHENTICATE = 5,
  CMD_GET_DATA = 6,
  CMD_GENERATE_AC = 7,
  CMD_EXTERNAL_AUTHENTICATE = 8,
  CMD_SCRIPT = 9,
  CMD_GET_RESPONSE = 10,
  CMD_PUT_DATA = 11,
  CMD_GET_CHALLENGE = 12,
  CMD_CCC = 13,
  CMD_RECOVER_AC = 14,
  CMD_MAGSTRIPE_D0 = 16,
  CMD_EXCHANGE_RRD = 17,
};

// One queued contact-reader event, as the driver reported it.
struct _contact_call_back_arg {
  int value;    // slot number
  int eventID;  // 0 inserted, 1 removed
  static int counter;  // records queued (guarded by g_mutex_contact_card_callback)
};

// One queued contactless-reader event: the first bytes of the driver's event data and its length.
struct _contactless_call_back_arg {
  int eventID;
  uint8_t data[8];
  int len;
  static int counter;  // records queued (guarded by g_mutex_contactless_card_callback)
};

// The kernel's card-reader object: opens and closes the two readers, powers the card, keeps the ATR,
// exchanges APDUs, turns driver events into card events and carries the application's signals.
// One instance lives as long as the library. Reader state is class-level because driver callbacks
// and the card threads reach it without an instance.
//
// Locks: cardEventMutex is taken before a reader mutex; the two reader mutexes are never held
// together; atrMutex is a leaf. Flags shared between threads are atomics.
class SmartCard {
 public:
  explicit SmartCard(CardTapNotifier tapNotifier);
  virtual ~SmartCard();
  SmartCard(const SmartCard&) = delete;
  SmartCard& operator=(const SmartCard&) = delete;

  // --- readers and power -------------------------------------------------------------------
  int resetForTransaction();                 // clears per-transaction flags; always -1
  void setCardEventCallback(CardEventCallback callback);
  int open(int reader);                      // 0, -1 driver failure, -3 invalid reader
  int openContactDirect(int reader, int mode);  // (1, 1): open and power at once; 0, -1, -2
  void Close(int reader);
  int PowerOn();                             // acts on the current card type; 0 or -1
  int PowerOff(int reader);                  // 0
  uint8_t getCardType();
  int getLastError();
  void setLastError(int error);
  int queryContactCardPresence();
  int setSmartCardhandle(int cardType, int handle, int needPowerOn, int protocol);
  // Copies the last ATR to dst (room for 128 bytes) and returns its length.
  static int getAtr(uint8_t* dst);

  // --- APDU exchange (on the process thread, or the application's for transmitRaw) ---------
  // Each builder returns 1 when the card answered (whatever the status word) and 0 when the
  // exchange failed; m_Resp/m_RespLen/m_Sw1/m_Sw2 then describe the answer, getLastError why not.
  int TransmitPointer();
  int selectApplication(const uint8_t* name, int offset, int length, int first);
  int readRecord(uint8_t sfi, uint8_t record);
  int getProcessingOptions(const uint8_t* data, int offset, int length);
  int getData(uint8_t p1, uint8_t p2);
  int putData(uint8_t p1, uint8_t p2, const uint8_t* data, int offset, int length);
  int internalAuthenticate(const uint8_t* data, int offset, int length);
  int generateAC(uint8_t referenceControl, int cda, const uint8_t* data, int offset, int length);
  int externalAuthenticate(const uint8_t* data, int offset, int length);
  int getChallenge();
  int verify(uint8_t p2, const uint8_t* data, int length);
  int computeCryptographicChecksum(const uint8_t* data, int length);
  int recoverAC(const uint8_t* data, int length);
  int sendD0Command(uint8_t p1, const uint8_t* data, int length);
  int exchangeRelayResistanceData(const uint8_t* data, int length);
  int getResponse(uint8_t le);
  int sendScriptCommand(const uint8_t* command, int offset, int length);
  // Raw command of transmit_card: dst gets data + SW1 SW2; their count, -1 failed, -2 no room.
  int transmitRaw(const uint8_t* command, int length, uint8_t* dst, int capacity);

  // --- signals to the application ----------------------------------------------------------
  void setSignalCallback(SignalCallback callback);
  void sendOutcomeSignal();
  void sendUserInterfaceRequest(const uint8_t* uird22);
  void sendDataExchange(int withSend, const uint8_t* send, int sendLen, int withNeeded,
                        const uint8_t* needed, int neededLen);
  void setBlockCmd(int hold);
  void traceCommand();
  void traceResponse();
  void traceExchange(int driverResult, int withCommand, const uint8_t* command, int commandLen,
                     int withResponse, const uint8_t* answer, int answerLen);
  // emv_set_mastercard_signal_attr: each enable is set only by the value 1.
  void setSignalEnables(int ui, int outcome, int dataExchange, int apduTrace);

  // --- card events (card threads) ----------------------------------------------------------
  static void popContactEvent();
  static void popContactlessEvent();

  // --- per-exchange state, in this order --------------------------------------------------
  uint8_t m_CmdId;
  uint8_t m_SavedCmdId;
  uint8_t m_SavedSw1, m_SavedSw2;
  std::atomic<int> m_LastError;
  uint8_t m_Capdu[264];
  int m_CapduLen;
  uint8_t m_HeldCapdu[264];
  int m_HeldCapduLen;
  sem_t mSemWaitAntiShake;
  std::atomic<SignalCallback> signalNotifier;
  std::atomic<int> mAntiShakeFlag;
  std::atomic<uint8_t> stopDisabled;
  std::atomic<uint8_t> stopFlag;
  std::atomic<uint8_t> signalEnable[4];
  int m_RespLen;
  uint8_t m_Resp[512];
  uint8_t m_Sw1, m_Sw2;

  // --- class-level reader state -----------------------------------------------------------
  static std::atomic<uint8_t> m_ContactSlotState;      // 0 closed, 1 open
  static std::atomic<uint8_t> m_ContactlessSlotState;  // 0 closed, 1 open
  static std::atomic<uint8_t> m_ContactCardState;      // 0 none, 1 powered, 2 inserted/powered off
  static std::atomic<uint8_t> m_ContactlessCardState;  // 0 polling, 1 attached, 2 off/attaching
  static std::atomic<uint8_t> contactInsertDuringContactless;
  static std::atomic<uint8_t> m_CardProtocol;
  static std::atomic<uint8_t> fastestQpbocProcess;
  static std::atomic<uint8_t> antiShakeEnable;
  static std::atomic<uint8_t> detachAllowed;           // initially 1
  static std::atomic<uint8_t> blockCmd;
  static std::atomic<uint8_t> haveBlockedCmd;
  static std::atomic<uint8_t> cccPending;
  static std::atomic<uint8_t> directPowerOn;
  static std::atomic<uint8_t> contactlessClosed;
  static std::atomic<uint8_t> cardTapped;
  static std::atomic<SmartCard*> mInstance;
  static std::atomic<int> m_ContactReaderHandle;       // initially -1
  static std::atomic<int> m_ContactlessReaderHandle;   // initially -1
  static std::atomic<int> m_CardType;                  // initially CARD_NONE
  static std::atomic<int> m_AtrLength;
  static uint8_t m_Atr[128];                           // written and read under atrMutex
  static std::atomic<int> cccRetryCount;
  static std::atomic<CardTapNotifier> cardTapedNotifier;
  // Never destroyed: the card threads are not joined and may still read them while the process
  // exits, so static destructors must not free them.
  static std::deque<_contact_call_back_arg>& contactCallbackArg;
  static std::deque<_contactless_call_back_arg>& contactlessCallbackArg;
  static std::mutex contactReaderMutex;
  static std::mutex contactlessReaderMutex;
  static std::mutex cardEventMutex;
  static std::mutex atrMutex;

 private:
  int transmit(bool repeated);
  int sendBuilt(uint8_t cmdId, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2,
                const uint8_t* data, int length, int leMode);
  bool leRuleAppends() const;
  void emitTrace(const uint8_t* frame, int length);
};

// Kernel-wide card-reader globals.
extern std::atomic<int> cardRet;                       // last driver transmit result; -1 per transaction
extern std::atomic<uint8_t> cccError;                  // a CCC was answered with an error; see cccPending
extern std::atomic<int> detachMust;                    // 1 always detach, 0 never, else when detachAllowed
extern std::atomic<CardEventCallback> m_cardEventOccured;

// Driver reader callbacks registered by SmartCard::open (driver threads): queue and post only.
void contact_card_callback(void* user, int value, int eventID);
void contactless_card_callback(void* user, int eventID, const uint8_t* data, int len);

// Card-thread handlers, one per wake-up of the reader's semaphore, each followed by the matching
// SmartCard::pop*Event.
void do_contact_card_callback();
void do_contactless_card_callback();

// Answer to the anti-shake pause (emv_anti_shake_finish): 1 drops the tap, anything else takes it.
int cancelAntiShakeWait(int flag);
