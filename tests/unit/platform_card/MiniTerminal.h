#pragma once

// A small terminal of the tests' own: exchanges with the transport rules (61xx, 6Cxx), selects an
// application, sends GPO with its PDOL data, reads the AFL records and keeps what it read, and
// builds the static data to be authenticated (EMV 4.3 Book 3 10.3). Used to check what the
// virtual card hands out with an independent reading.

#include <map>
#include <string>

#include "CardTestSupport.h"

namespace cardtest {

class MiniTerminal {
 public:
  explicit MiniTerminal(vcard::Card& card) : card_(card) {}

  // Data and status word of one command, following 61xx and 6Cxx.
  Bytes exchange(const Bytes& command, uint16_t& sw);

  // SELECT, GPO and every AFL record. Fails the test (and returns false) on an unexpected answer.
  bool read(vcard::Interface where, const std::string& aid);

  // Terminal values for DOL entries; the rest is zero.
  std::map<uint32_t, Bytes> terminalData = {
      {0x9F02, hex("000000001234")}, {0x9F03, hex("000000000000")}, {0x9F1A, hex("0840")},
      {0x5F2A, hex("0840")},         {0x9A, hex("251231")},         {0x9C, hex("00")},
      {0x9F37, hex("CAFEBABE")},     {0x95, hex("0000000000")},     {0x9F66, hex("36004000")},
      {0x8A, hex("3030")},           {0xDF69, hex("01")},
  };
  Bytes dolData(const Bytes& dol) const;

  Bytes fci, pdolData, aip, afl, gpoAnswer;
  std::map<uint32_t, Bytes> tags;  // from the records and the GPO answer
  Bytes staticData;

 private:
  vcard::Card& card_;
};

}  // namespace cardtest
