#pragma once

// The profile the command tests run on: a contact T=1 card with a PSE, a credit application
// (PDOL, two records, PIN 1234, ATC 0022, format-1 cryptograms) and a blocked debit application.

#include "CardTestSupport.h"

namespace cardtest {

inline const char kAtrT1[] = "3B8A8131FE45564341524420454D56318C";
inline const char kKey[] = "0123456789ABCDEFFEDCBA9876543210";
inline const char kCdol1[] = "9F02069F03069F1A0295055F2A029A039C019F3704";
inline const char kCdol2[] = "8A029F02069F03069F1A0295055F2A029A039C019F3704";
// CDOL1 data: amount 10.00, other amount 0, country 0840, TVR 0, currency 0840, 2025-12-31,
// purchase, unpredictable number 12345678.
inline const char kCdol1Data[] = "000000001000" "000000000000" "0840" "0000000000" "0840" "251231" "00" "12345678";

inline Json baseProfile() {
  Json app1 = {
      {"aid", "A0000000031010"},
      {"fci", {{"50", "435245444954"}, {"87", "01"}, {"9F38", "9F1A029F3704"}}},
      {"gpo", {{"format", 2}, {"aip", "1C00"}, {"afl", "08010200"}}},
      {"records", Json::array({
          {{"sfi", 1}, {"record", 1}, {"data", {{"5A", "4761739001010010"}, {"8C", kCdol1}, {"8D", kCdol2}}}},
          {{"sfi", 1}, {"record", 2}, {"data", {{"5F24", "301231"}}}},
      })},
      {"getData", {{"9F13", "0005"}}},
      {"pin", {{"value", "1234"}, {"tryCounter", 3}}},
      {"atc", 0x22},
      {"cryptogramKey", kKey},
      {"generateAc", {{"format", 1}, {"issuerApplicationData", "0601"}}},
  };
  Json app2 = {
      {"aid", "A0000000032010"},
      {"blocked", true},
      {"fci", {{"50", "4445424954"}}},
      {"gpo", {{"format", 1}, {"aip", "0000"}, {"afl", ""}}},
  };
  return Json{{"contact", {{"atr", kAtrT1}}}, {"pse", {{"sfi", 1}}}, {"applications", Json::array({app1, app2})}};
}

}  // namespace cardtest
