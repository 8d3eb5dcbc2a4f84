#pragma once

// A card whose every answer comes from a byte string (the fuzzer's input), and the options of the
// transaction it runs in.
//
// Input: one option byte, then chunks of a two-byte big-endian length and that many bytes (a
// length past the end takes what is left). Chunk 0 is the issuer response data given with the
// online result; chunk 1 onwards answer the card's commands in order (response data and SW1 SW2).
// An answer shorter than two bytes gets 6F 00 appended; when the chunks run out the card answers
// 6A 82.
// Option byte: bits 0-1 the online result (approve, decline, unable, approve), bit 2 the contact
// protocol T=0 (else T=1), bits 3-6 a pass after which the card is pulled (0: never), bit 7 one
// transmit time-out before pass 2.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "TransactionRig.h"
#include "vcard/Card.h"

namespace hostile {

struct Script {
  txrig::Options options;
  int protocol = 1;
  std::vector<std::vector<uint8_t>> answers;
};

Script parseScript(const uint8_t* data, size_t size);

// Builds the input that parseScript turns back into (option byte, issuer data, answers).
std::vector<uint8_t> buildInput(uint8_t optionByte, const std::vector<uint8_t>& issuerData,
                                const std::vector<std::vector<uint8_t>>& answers);

class ScriptedCard : public vcard::Card {
 public:
  explicit ScriptedCard(Script script) : script_(std::move(script)) {}
  std::vector<uint8_t> powerOn(vcard::Interface where) override;
  std::vector<uint8_t> transmit(const uint8_t* command, size_t length) override;
  int contactProtocol() const override { return script_.protocol; }

 private:
  Script script_;
  size_t next_ = 0;
};

}  // namespace hostile
