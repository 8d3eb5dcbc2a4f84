#pragma once

// A card that answers from a recorded transcript of command/response pairs. Command patterns may
// hold wildcard bytes (??) for what the terminal varies (unpredictable number, amounts, dates)
// and may end open (*).

#include <string>
#include <vector>

#include "CardProfile.h"
#include "vcard/Card.h"

namespace vcard {

class ReplayCard : public Card {
 public:
  explicit ReplayCard(ReplayProfileData profile);

  std::vector<uint8_t> powerOn(Interface where) override;
  std::vector<uint8_t> transmit(const uint8_t* command, size_t length) override;
  int contactProtocol() const override { return protocol_; }
  std::string lastMismatch() const override { return mismatch_; }

  static bool matches(const ReplayExchange& e, const uint8_t* command, size_t length);

 private:
  ReplayProfileData profile_;
  int protocol_ = 1;
  bool powered_ = false;
  size_t next_ = 0;
  std::vector<bool> used_;
  std::string mismatch_;
};

}  // namespace vcard
