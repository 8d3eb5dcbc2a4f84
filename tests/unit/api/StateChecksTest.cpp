// Each answer export against each process status: taken only in the state that asks for it, and a
// refused answer changes nothing.

#include <gtest/gtest.h>

#include <functional>

#include "ApiTestSupport.h"
#include "store/CandidateList.h"

namespace {

// One row of the table that the first test runs through every state. The two result codes are
// stored per row because the exports do not agree on them.
struct Answer {
  const char* name;
  int acceptedAt;  // ProcessInfo with PROCESS_STATUS_CONTINUE
  std::function<int()> call;
  int accepted;    // result when taken
  int refused;     // result when refused
  std::function<bool()> took;  // the answer's effect is visible (null: a query without one)
};

// Lives at namespace scope so that the captureless lambdas below can use it and the pointer stays
// valid whenever they run.
const Bytes kArc = text("00");

// Choosing a candidate reports 1 when taken and 0 when refused, whereas the flag answers and the
// online result use 0 and -1. For the choice, a 0 therefore means failure.
std::vector<Answer> answers() {
  return {
      {"emv_get_candidate_list", EMV_CANDIDATE_LIST,
       [] {
         uint8_t buffer[64];
         return emv_get_candidate_list(buffer, sizeof(buffer));
       },
       1, -1, nullptr},
      {"emv_set_candidate_list_result", EMV_CANDIDATE_LIST, [] { return emv_set_candidate_list_result(0); }, 1, 0,
       [] { return emvData->selectedCandidate == 0; }},
      {"emv_set_online_pin_entered", EMV_ONLINE_ENC_PIN, [] { return emv_set_online_pin_entered(1); }, 0, -1,
       [] { return emvData->bOnlinePinEntered == 1 && emvData->bOnlinePinAnswered == 1; }},
      {"emv_set_pin_bypass_confirmed", EMV_PIN_BYPASS_CONFIRM, [] { return emv_set_pin_bypass_confirmed(1); }, 0, -1,
       [] { return emvData->bPinBypassConfirmed == 1; }},
      {"emv_set_id_check_result", EMV_ID_CHECK, [] { return emv_set_id_check_result(1); }, 0, -1,
       [] { return emvData->bIdCheckResult == 1; }},
      {"emv_set_online_result", EMV_PROCESS_ONLINE, [] { return emv_set_online_result(1, kArc.data(), nullptr, 0); }, 0,
       -1, [] { return emvData->bTermOnline == 1 && emvData->bOnlineResult == 1; }},
  };
}

// The tests call prepare() before setState(), because prepare() initializes the transaction and
// would otherwise disturb the state being tested.
class StateChecks : public ApiTest {
 public:
  // One candidate, selectedCandidate pointing elsewhere, every answer flag clear.
  void prepare() {
    emv_trans_initialize();
    // The count is zeroed by hand so that the candidate saved next is the only one and index 0 is
    // the only valid choice.
    emvData->candidateCount = 0;
    const Bytes aid = hex("A0000000031010");
    ASSERT_EQ(saveToCandidateAID(emvData, 0, aid.data(), 7, 0, 0, 0, nullptr, 0, 0, nullptr, 0, 0, 0), 1);
    // The value 7 differs from the index 0 that the tests choose, so reading 0 later proves that
    // the answer was stored.
    emvData->selectedCandidate = 7;
  }
};

TEST_F(StateChecks, EachAnswerIsTakenOnlyInItsState) {
  for (const Answer& answer : answers()) {
    for (int status : {PROCESS_STATUS_ERROR, PROCESS_STATUS_CONTINUE, PROCESS_STATUS_COMPLETE}) {
      // Counting upwards covers every step only as long as the ProcessInfo values run without gaps
      // from EMV_START to EMV_TRANS_PROCESS.
      for (int info = EMV_START; info <= EMV_TRANS_PROCESS; ++info) {
        SCOPED_TRACE(testing::Message() << answer.name << " at status " << status << " info " << info);
        // Prepared anew for every combination; otherwise a flag set by an accepted answer would
        // still be visible in the next one and look like its effect.
        prepare();
        setState(status, info);
        const bool asked = status == PROCESS_STATUS_CONTINUE && info == answer.acceptedAt;
        EXPECT_EQ(answer.call(), asked ? answer.accepted : answer.refused);
        if (answer.took) {
          // Compares in both directions: the effect must appear when the step asks for the answer
          // and must be missing otherwise.
          EXPECT_EQ(answer.took(), asked);
        }
        EXPECT_EQ(emvData->getProcessStatus(), status) << "an answer never moves the process on";
        EXPECT_EQ(emvData->getProcessInfo(), info);
      }
    }
  }
}

TEST_F(StateChecks, FlagAnswersTakeOnlyZeroOrOne) {
  struct Case {
    const char* name;
    int step;
    std::function<int(int)> call;
    std::function<int()> flag;
  };
  // For the online PIN the flag watched is the one for "answered", not "entered", since an entered
  // flag of 0 could also come from a valid answer of 0.
  const Case cases[] = {
      {"online PIN", EMV_ONLINE_ENC_PIN, emv_set_online_pin_entered, [] { return int(emvData->bOnlinePinAnswered); }},
      {"PIN bypass", EMV_PIN_BYPASS_CONFIRM, emv_set_pin_bypass_confirmed, [] { return int(emvData->bPinBypassConfirmed); }},
      {"identity check", EMV_ID_CHECK, emv_set_id_check_result, [] { return int(emvData->bIdCheckResult); }},
  };
  for (const Case& c : cases) {
    for (int value : {-1, 2, 100}) {
      SCOPED_TRACE(testing::Message() << c.name << " " << value);
      prepare();
      setState(PROCESS_STATUS_CONTINUE, c.step);
      EXPECT_EQ(c.call(value), -1);
      EXPECT_EQ(c.flag(), 0);
    }
    prepare();
    setState(PROCESS_STATUS_CONTINUE, c.step);
    // Zero is a real answer, "no", and is accepted; only values outside 0 and 1 are refused.
    EXPECT_EQ(c.call(0), 0);
  }
  prepare();
  // Set once for the whole loop: a refused result does not move the process on, so the step stays
  // the same for each value.
  setState(PROCESS_STATUS_CONTINUE, EMV_PROCESS_ONLINE);
  for (int result : {-2, 2, 5}) {
    EXPECT_EQ(emv_set_online_result(result, kArc.data(), nullptr, 0), -1) << result;
    EXPECT_EQ(emvData->bTermOnline, 0);
  }
}

// On this path bNeedOnlinePIN takes the place of the state check: with it set, the answer is taken
// even at an error or completed status.
TEST_F(StateChecks, TheElectronicCashPathTakesTheOnlinePinWheneverItAsks) {
  for (int status : {PROCESS_STATUS_ERROR, PROCESS_STATUS_CONTINUE, PROCESS_STATUS_COMPLETE}) {
    for (int info : {EMV_START, EMV_PROCESS_ONLINE, COMPLETE_APPROVE_OFFLINE}) {
      for (bool needPin : {false, true}) {
        SCOPED_TRACE(testing::Message() << status << "/" << info << " need PIN " << needPin);
        prepare();
        setState(status, info);
        emvData->pbocProcessPath = UPCASH_PATH;
        emvData->bNeedOnlinePIN = needPin ? 1 : 0;
        EXPECT_EQ(emv_set_online_pin_entered(1), needPin ? 0 : -1);
        // The request is used up by the answer. Starting from 1 it is 0 after the call, so one
        // request does not admit a second answer.
        EXPECT_EQ(emvData->bNeedOnlinePIN, 0);
        EXPECT_EQ(emvData->bOnlinePinEntered, needPin ? 1 : 0);
      }
    }
  }
}

TEST_F(StateChecks, CandidateIndexMustNameACandidate) {
  prepare();
  setState(PROCESS_STATUS_CONTINUE, EMV_CANDIDATE_LIST);
  // Index 1 is the first past the single candidate. 65536 has zeros in its low 16 bits, so an
  // index cut to 16 bits would pass as candidate 0.
  for (int index : {-1, 1, 10, 65536}) {
    EXPECT_EQ(emv_set_candidate_list_result(index), 0) << index;
    EXPECT_EQ(emvData->selectedCandidate, 7);
  }
  // The earlier refusals left the step open, so a valid index is still taken.
  EXPECT_EQ(emv_set_candidate_list_result(0), 1);
}

}  // namespace
