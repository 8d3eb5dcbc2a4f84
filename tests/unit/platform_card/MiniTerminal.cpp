/*
 * Plays the terminal's side of a card session up to the last application record. In read each
 * answer shapes the next command: the FCI gives the PDOL, the GPO answer gives the AFL, and the
 * AFL names the records. What is found gathers in tags and staticData, which are added to and not
 * cleared, so one MiniTerminal serves one reading.
 */
#include "MiniTerminal.h"

#include <gtest/gtest.h>

namespace cardtest {

Bytes MiniTerminal::exchange(const Bytes& command, uint16_t& sw) {
  Bytes c = command;
  Bytes r = sendBytes(card_, c);
  // Only a bare status word is followed, and at most four times, so a card that keeps answering
  // 61xx or 6Cxx cannot hold the test in a loop.
  for (int round = 0; round < 4 && r.size() == 2; ++round) {
    if (r[0] == 0x6C) {
      c[4] = r[1];
      r = sendBytes(card_, c);
    } else if (r[0] == 0x61) {
      r = sendBytes(card_, {0x00, 0xC0, 0x00, 0x00, r[1]});
    } else {
      break;
    }
  }
  sw = static_cast<uint16_t>((r[r.size() - 2] << 8) | r.back());
  return Bytes(r.begin(), r.end() - 2);
}

Bytes MiniTerminal::dolData(const Bytes& dol) const {
  Bytes out;
  size_t pos = 0;
  while (pos < dol.size()) {
    uint32_t tag = dol[pos++];
    // For 9F 37 04 the low five bits of 9F are all set, so 37 joins the tag; its top bit is clear,
    // which ends the tag, and 04 is the length.
    if ((tag & 0x1F) == 0x1F) {
      do tag = (tag << 8) | dol[pos];
      while (dol[pos++] & 0x80);
    }
    size_t length = dol[pos++];
    auto it = terminalData.find(tag);
    Bytes v = it == terminalData.end() ? Bytes(length, 0) : it->second;
    v.resize(length, 0);
    out.insert(out.end(), v.begin(), v.end());
  }
  return out;
}

bool MiniTerminal::read(vcard::Interface where, const std::string& aid) {
  card_.powerOn(where);
  uint16_t sw = 0;
  Bytes name = hex(aid);
  Bytes select = cat({{0x00, 0xA4, 0x04, 0x00, static_cast<uint8_t>(name.size())}, name, {0x00}});
  fci = exchange(select, sw);
  EXPECT_EQ(sw, 0x9000) << "SELECT " << aid;
  if (sw != 0x9000) return false;
  pdolData = dolData(tlvValue(fci, 0x9F38));
  Bytes gpo = cat({{0x80, 0xA8, 0x00, 0x00, static_cast<uint8_t>(pdolData.size() + 2), 0x83,
                    static_cast<uint8_t>(pdolData.size())},
                   pdolData, {0x00}});
  gpoAnswer = exchange(gpo, sw);
  EXPECT_EQ(sw, 0x9000) << "GPO";
  if (sw != 0x9000 || gpoAnswer.empty()) return false;
  if (gpoAnswer[0] == 0x80) {
    Bytes v = tlvValue(gpoAnswer, 0x80);
    aip.assign(v.begin(), v.begin() + 2);
    afl.assign(v.begin() + 2, v.end());
  } else {
    aip = tlvValue(gpoAnswer, 0x82);
    afl = tlvValue(gpoAnswer, 0x94);
    for (const TlvPart& p : tlvParts(tlvValue(gpoAnswer, 0x77))) tags[p.tag] = p.value;
  }
  for (size_t i = 0; i + 4 <= afl.size(); i += 4) {
    uint8_t sfi = afl[i] >> 3;
    for (int r = afl[i + 1]; r <= afl[i + 2]; ++r) {
      Bytes record = exchange({0x00, 0xB2, static_cast<uint8_t>(r), static_cast<uint8_t>((sfi << 3) | 4), 0x00}, sw);
      EXPECT_EQ(sw, 0x9000) << "READ RECORD " << int(sfi) << "/" << r;
      if (sw != 0x9000) return false;
      Bytes value = tlvValue(record, 0x70);
      for (const TlvPart& p : tlvParts(value)) tags[p.tag] = p.value;
      // An AFL entry 08 01 03 02 means SFI 1, records 1 to 3, and r < 1 + 2 takes records 1 and 2
      // into the static data.
      if (r < afl[i + 1] + afl[i + 3]) {
        // Up to SFI 10 the 70 tag and its length stay out of the signed bytes; above that the
        // whole record counts.
        const Bytes& part = sfi <= 10 ? value : record;
        staticData.insert(staticData.end(), part.begin(), part.end());
      }
    }
  }
  if (tags.count(0x9F4A)) staticData.insert(staticData.end(), aip.begin(), aip.end());
  return true;
}

}  // namespace cardtest
