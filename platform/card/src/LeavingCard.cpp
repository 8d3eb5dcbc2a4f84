/*
 * Wraps a card so that it answers a fixed number of commands and then falls silent, passing other
 * calls straight to the wrapped card.
 */
#include "vcard/Card.h"

namespace vcard {

namespace {

class LeavingCard : public Card {
 public:
  LeavingCard(std::shared_ptr<Card> card, int commands) : card_(std::move(card)), left_(commands) {}
  std::vector<uint8_t> powerOn(Interface where) override { return card_->powerOn(where); }
  std::vector<uint8_t> transmit(const uint8_t* command, size_t length) override {
    // The wrapped card does not see the refused command. powerOn does not refill the count: with
    // 2, the third transmit is empty even after a new power-on.
    if (left_ <= 0) return {};
    --left_;
    return card_->transmit(command, length);
  }
  int contactProtocol() const override { return card_->contactProtocol(); }
  std::string lastMismatch() const override { return card_->lastMismatch(); }
  std::vector<std::string> notes() const override { return card_->notes(); }
  std::vector<std::string> observations() const override { return card_->observations(); }

 private:
  std::shared_ptr<Card> card_;
  int left_;
};

}  // namespace

std::shared_ptr<Card> leavingFieldAfter(std::shared_ptr<Card> card, int commands) {
  return std::make_shared<LeavingCard>(std::move(card), commands);
}

}  // namespace vcard
