#pragma once

// How a card's answer reaches the terminal over the contact protocol (ISO/IEC 7816-3 and
// 7816-4 5.3.4; EMV 4.3 Book 1 9.3.1): under T=1 and contactless the data come with the status
// word; under T=0 a command with data gets 61xx and the data wait for GET RESPONSE, a command
// with the wrong Le gets 6Cxx with the right one, and a warning status comes alone with its data
// held for GET RESPONSE.

#include "CommandApdu.h"

namespace vcard {

class Transport {
 public:
  void setT0(bool t0) { t0_ = t0; }
  bool t0() const { return t0_; }

  // Forgets held data (power-on, or any command other than GET RESPONSE).
  void reset() { pending_.clear(); pendingSw_ = SW_OK; }

  // Turns the card's reply to a command into the bytes on the wire.
  Bytes deliver(const CommandApdu& command, const Reply& reply);

  // GET RESPONSE (00 C0 00 00 Le): the held data, or a refusal.
  Bytes getResponse(const CommandApdu& command);

 private:
  static Bytes withStatus(Bytes data, uint16_t sw);
  Bytes hold(const Reply& reply, uint16_t signal);

  bool t0_ = false;
  Bytes pending_;
  uint16_t pendingSw_ = SW_OK;
};

}  // namespace vcard
