#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/KernelApi.h"
#include "api/KernelStartup.h"
#include "store/EMVDataControl.h"
#include "store/TLVFORMAT.h"

using Bytes = std::vector<uint8_t>;

// "9F0206" -> 9F 02 06 (spaces allowed).
inline Bytes hex(const std::string& text) {
  Bytes out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits.push_back(c);
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The exports run on the kernel's one store (emvData), as the bridges reach it; every test starts
// from a fresh transaction under kernel id 0.
class ApiTest : public ::testing::Test {
 public:
  void SetUp() override {
    TLVFORMAT::KernelId = 0;
    emv_trans_initialize();
    emvData->candidateCount = 0;
    emvData->selectedCandidate = 0;
  }
  void TearDown() override {
    TLVFORMAT::KernelId = 0;
    emvData->kernelID = 0;
  }

  static void setState(int status, int info) {
    emvData->ProcessInfo = static_cast<uint8_t>(info);
    emvData->ProcessStatus = static_cast<uint8_t>(status);
  }

  // The value of a tag slot; empty for absent or empty.
  static Bytes value(int index) {
    Bytes out(2048);
    const int n = emvData->getTagData(index, out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n));
    return out;
  }
};
