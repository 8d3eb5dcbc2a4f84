/*
 * Provides the byte helpers and the fixture that the parameter tests share. A test writes its
 * input with hex() and cat(), passes it to the code under test together with the fixture's store,
 * and compares the outcome through field() for arrays and value() for tag slots. The kernel id is
 * shared state outside the store, so it is reset both before and after a test.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
  // Digits are taken in pairs, and an odd last digit is dropped: "9F2" gives just 9F.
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

// The size is deduced from the array, so a comparison covers the whole field, unused trailing
// bytes included.
template <size_t N>
Bytes field(const uint8_t (&f)[N]) {
  return Bytes(f, f + N);
}

// A fresh store per test, under kernel id 0.
class StoreTest : public ::testing::Test {
 public:
  void SetUp() override {
    TLVFORMAT::KernelId = 0;
    store = std::make_unique<EMVDataControl>();
  }
  void TearDown() override { TLVFORMAT::KernelId = 0; }

  // The value of a tag slot; empty for absent or empty.
  Bytes value(int index) const {
    Bytes out(2048);
    const int n = store->getTagData(index, out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n));
    return out;
  }

  std::unique_ptr<EMVDataControl> store;
};
