#include "Transport.h"

namespace vcard {

Bytes Transport::withStatus(Bytes data, uint16_t sw) {
  data.push_back(static_cast<uint8_t>(sw >> 8));
  data.push_back(static_cast<uint8_t>(sw));
  return data;
}

Bytes Transport::hold(const Reply& reply, uint16_t signal) {
  pending_ = reply.data;
  pendingSw_ = reply.sw;
  return withStatus({}, signal);
}

Bytes Transport::deliver(const CommandApdu& command, const Reply& reply) {
  reset();
  bool warning = (reply.sw >> 8) == 0x62 || (reply.sw >> 8) == 0x63;
  if (reply.data.empty() || (!warning && reply.sw != SW_OK)) return withStatus({}, reply.sw);
  size_t available = reply.data.size();
  uint8_t length = static_cast<uint8_t>(available >= 256 ? 0 : available);
  if (t0_) {
    // A warning travels alone; the data are fetched with GET RESPONSE.
    if (warning) return hold(reply, reply.sw);
    // Data sent with the command: the answer waits (a stray Le after the data is ignored, as the
    // T=0 transport could not have carried it).
    if (command.hasData || !command.hasLe) return hold(reply, static_cast<uint16_t>(0x6100 | length));
    if (command.le != available) return withStatus({}, static_cast<uint16_t>(0x6C00 | length));
    return withStatus(reply.data, reply.sw);
  }
  // T=1 and contactless: Le 00 (256) takes whatever is there; another Le must be exact.
  if (command.hasLe && command.le != 256 && command.le != available) {
    return withStatus({}, static_cast<uint16_t>(0x6C00 | length));
  }
  return withStatus(reply.data, reply.sw);
}

Bytes Transport::getResponse(const CommandApdu& command) {
  if (command.p1 != 0 || command.p2 != 0) {
    reset();
    return withStatus({}, SW_WRONG_P1P2);
  }
  if (command.hasData) {
    reset();
    return withStatus({}, SW_WRONG_LENGTH);
  }
  if (pending_.empty()) return withStatus({}, SW_CONDITIONS_NOT_SATISFIED);
  size_t available = pending_.size();
  uint8_t length = static_cast<uint8_t>(available >= 256 ? 0 : available);
  size_t le = command.hasLe ? command.le : 256;
  // Le above what is there (00 included) is answered with the exact count; the data stay held.
  if (le > available) return withStatus({}, static_cast<uint16_t>(0x6C00 | length));
  Bytes out(pending_.begin(), pending_.begin() + static_cast<long>(le));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(le));
  if (!pending_.empty()) {
    size_t rest = pending_.size();
    return withStatus(out, static_cast<uint16_t>(0x6100 | (rest >= 256 ? 0 : rest)));
  }
  uint16_t sw = (pendingSw_ >> 8) == 0x62 || (pendingSw_ >> 8) == 0x63 ? uint16_t(SW_OK) : pendingSw_;
  reset();
  return withStatus(out, sw);
}

}  // namespace vcard
