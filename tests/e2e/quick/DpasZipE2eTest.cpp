#include <gtest/gtest.h>

#include <iostream>

#include "e2e/quick/QuickHarness.h"
#include "store/EmvConstants.h"
#include "support/HexText.h"
#include "tolvexan_sim.h"

namespace {
using namespace quick;

class Explore : public QuickE2e, public ::testing::WithParamInterface<std::tuple<const char*, const char*>> {};

Bytes terminal() {
  return concat({tlv("9F66", "26"), tlv("9F33", "E0F8C8"), tlv("9F35", "22"), tlv("9F1A", "0840"), tlv("5F2A", "0840"),
                 tlv("5F36", "02"), tlv("9F40", "6000F0A001"), tlv("EF04", "00"), tlv("DF20", "000000050000"),
                 tlv("DF19", "000000010000"), tlv("DF21", "000000030000")});
}
Bytes aid(const char* a) {
  return concat({tlv("9F06", a), tlv("DF01", "00"), tlv("9F09", "0001"), tlv("DF20", "000000050000"),
                 tlv("DF19", "000000010000"), tlv("DF21", "000000030000"), tlv("DF11", "DC4000A800"),
                 tlv("DF12", "DC4004F800"), tlv("DF13", "0010000000")});
}

TEST_P(Explore, Print) {
  const char* name = std::get<0>(GetParam());
  const std::string am = std::get<1>(GetParam());
  Profile prof = bundled(name);
  if (am == "7000") prof["applications"][0]["records"][0]["data"]["5F24"] = "301130";
  if (am == "9001") prof["applications"][0]["gpo"]["raw"] = "7703820120";
  const std::string path = write(prof);
  configure(terminal(), {aid("A0000001523010"), aid("A0000003241010")}, path);
  tap(path, am.c_str());
  OnlineAnswer a;
  if (am == "12000") a.result = 0;
  auto records = run(&a);
  std::cout << name << " " << am << ":";
  for (auto r : records) std::cout << " " << int(r[0]) << "/" << int(r[1]);
  std::cout << "\n TVR " << tag(0x95) << " TSI " << tag(0x9B) << " 9F27 " << tag(0x9F27) << " 9F66 " << tag(0x9F66)
            << " kid " << more().getKernelId() << " 8A " << tag(0x8A) << " sig " << more().isNeedSignature()
            << " 9F34 " << tag(0x9F34) << " 9F37 " << tag(0x9F37) << " 9F7E " << tag(0x9F7E) << " 9F36 " << tag(0x9F36) << "\n";
  int r1 = 0, r2 = 0;
  std::string t1 = pseudoTrack(1, &r1), t2 = pseudoTrack(2, &r2);
  std::cout << " track1 " << r1 << " [" << t1 << "]\n track2 " << r2 << " [" << t2 << "]\n";
  for (auto& e : exchanges()) std::cout << "  " << e.command.substr(0, 60) << " -> " << e.response.substr(0, 300) << "\n";
  for (auto& l : ledCalls()) std::cout << "  " << l << "\n";
  for (int s : e2e::KernelRecorder::instance().signals()) std::cout << "  signal " << s << "\n";
}
INSTANTIATE_TEST_SUITE_P(A, Explore, ::testing::Combine(::testing::Values("dpas-emv-cda.json", "zip-magstripe.json"), ::testing::Values("5000", "7000", "9000", "9001", "12000", "25000", "30000", "50000")));
}  // namespace
