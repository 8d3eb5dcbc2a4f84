/*
 * Turns a byte string into a transaction's options and a list of card answers, then plays the
 * answers back one per command. parseScript and buildInput share one layout, so a change to either
 * needs its match in the other. ScriptedCard keeps a position in the answers, which transmit
 * advances and a contact power-on sets back to the start.
 */
#include "HostileCard.h"

namespace hostile {

Script parseScript(const uint8_t* data, size_t size) {
  Script script;
  if (size == 0) return script;
  const uint8_t options = data[0];
  script.options.online = (options & 3) == 1 ? txrig::Online::Decline
                          : (options & 3) == 2 ? txrig::Online::Unable : txrig::Online::Approve;
  script.protocol = (options & 4) != 0 ? 0 : 1;
  // Option byte 0x2A, for example, gives online result 2 (unable), protocol 1 and removal at pass
  // 5.
  const int removeAt = (options >> 3) & 0x0F;
  script.options.removeCardAfterPass = removeAt != 0;
  script.options.removeAtPass = removeAt;
  script.options.transmitTimeoutAtPass = (options & 0x80) != 0 ? 2 : 0;
  script.options.passLimit = 40;
  size_t pos = 1;
  bool first = true;
  while (pos < size) {
    // A single byte left over cannot hold a length: it becomes an empty chunk and is skipped,
    // which ends the loop.
    size_t length = size - pos >= 2 ? static_cast<size_t>(data[pos]) << 8 | data[pos + 1] : 0;
    pos += size - pos >= 2 ? 2 : size - pos;
    if (length > size - pos) length = size - pos;
    std::vector<uint8_t> chunk(data + pos, data + pos + length);
    pos += length;
    if (first) {
      script.options.issuerData = std::move(chunk);
      first = false;
    } else {
      script.answers.push_back(std::move(chunk));
    }
  }
  return script;
}

std::vector<uint8_t> buildInput(uint8_t optionByte, const std::vector<uint8_t>& issuerData,
                                const std::vector<std::vector<uint8_t>>& answers) {
  std::vector<uint8_t> out{optionByte};
  auto add = [&out](const std::vector<uint8_t>& chunk) {
    // The length field has two bytes, so a chunk may hold at most 65535.
    out.push_back(static_cast<uint8_t>(chunk.size() >> 8));
    out.push_back(static_cast<uint8_t>(chunk.size()));
    out.insert(out.end(), chunk.begin(), chunk.end());
  };
  add(issuerData);
  for (const auto& answer : answers) add(answer);
  return out;
}

std::vector<uint8_t> ScriptedCard::powerOn(vcard::Interface where) {
  if (where != vcard::Interface::Contact) return {};
  next_ = 0;
  if (script_.protocol == 0) return {0x3B, 0x65, 0x00, 0x00, 0x9C, 0x11, 0x01, 0x01, 0x03};
  return {0x3B, 0x8A, 0x81, 0x31, 0xFE, 0x45, 0x56, 0x43, 0x41, 0x52, 0x44, 0x20, 0x45, 0x4D, 0x56, 0x31, 0x8C};
}

std::vector<uint8_t> ScriptedCard::transmit(const uint8_t*, size_t) {
  if (next_ >= script_.answers.size()) return {0x6A, 0x82};
  std::vector<uint8_t> answer = script_.answers[next_++];
  if (answer.size() < 2) answer.insert(answer.end(), {0x6F, 0x00});
  return answer;
}

}  // namespace hostile
