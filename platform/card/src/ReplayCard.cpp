/*
 * Plays back a recorded card session instead of computing answers. powerOn picks the interface,
 * rewinds the transcript and sets powered_, without which transmit refuses every command. transmit
 * selects an exchange through matches, either strictly in sequence using next_ or in any order
 * using used_. When nothing fits it answers 6F00 and leaves the explanation in mismatch_ until the
 * next transmit or power-on.
 */
#include "ReplayCard.h"

#include "ProfileLoader.h"

namespace vcard {

namespace {
std::string patternText(const ReplayExchange& e) {
  std::string s;
  for (int b : e.command) {
    if (b < 0) {
      s += "??";
    } else {
      uint8_t v = static_cast<uint8_t>(b);
      s += toHex(&v, 1);
    }
  }
  return e.commandOpenEnded ? s + "*" : s;
}
}  // namespace

ReplayCard::ReplayCard(ReplayProfileData profile) : profile_(std::move(profile)) {
  std::string reason;
  // A malformed ATR (-1) ends up as protocol 1, the same value a profile without a contact
  // interface keeps.
  if (profile_.contact) protocol_ = atrProtocol(profile_.atr, reason) == 0 ? 0 : 1;
  used_.assign(profile_.exchanges.size(), false);
}

std::vector<uint8_t> ReplayCard::powerOn(Interface where) {
  bool answers = where == Interface::Contact ? profile_.contact : profile_.contactless;
  powered_ = answers;
  next_ = 0;
  used_.assign(profile_.exchanges.size(), false);
  mismatch_.clear();
  if (!answers) return {};
  return where == Interface::Contact ? profile_.atr : profile_.activation;
}

bool ReplayCard::matches(const ReplayExchange& e, const uint8_t* command, size_t length) {
  // This length test also keeps command[i] in bounds below; a three-byte open-ended pattern
  // accepts three bytes or more.
  if (length < e.command.size() || (!e.commandOpenEnded && length != e.command.size())) return false;
  for (size_t i = 0; i < e.command.size(); ++i) {
    if (e.command[i] >= 0 && command[i] != e.command[i]) return false;
  }
  return true;
}

std::vector<uint8_t> ReplayCard::transmit(const uint8_t* command, size_t length) {
  mismatch_.clear();
  if (!powered_) return {0x6F, 0x00};
  if (command == nullptr) length = 0;
  const auto& list = profile_.exchanges;
  if (profile_.strictOrder) {
    if (next_ >= list.size()) {
      mismatch_ = profile_.file + ": transcript ended; got " + toHex(command, length);
      return {0x6F, 0x00};
    }
    if (!matches(list[next_], command, length)) {
      mismatch_ = profile_.file + ": exchanges[" + std::to_string(next_) + "] expects " +
                  patternText(list[next_]) + ", got " + toHex(command, length);
      return {0x6F, 0x00};
    }
    // Only a match advances next_, so after a mismatch the same exchange is still expected.
    return list[next_++].response;
  }
  // Any order: the first unused exchange that fits, else the last one that fits.
  size_t fallback = list.size();
  for (size_t i = 0; i < list.size(); ++i) {
    if (!matches(list[i], command, length)) continue;
    if (!used_[i]) {
      used_[i] = true;
      return list[i].response;
    }
    // Two identical exchanges answer first, second, then second again for further repeats.
    fallback = i;
  }
  if (fallback < list.size()) return list[fallback].response;
  mismatch_ = profile_.file + ": no exchange matches " + toHex(command, length);
  return {0x6F, 0x00};
}

}  // namespace vcard
