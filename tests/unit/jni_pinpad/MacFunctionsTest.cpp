/*
 * Tests the two software MAC functions against values built from OpenSSL's DES. Both zero-fill the
 * data to whole 8-byte blocks; the x99 form chains the blocks with CBC and keeps the last cipher
 * block, while the ecb form XORs the blocks together and enciphers the result once. A table pairs
 * each function with the helper that computes its expected value, so most tests run the same
 * checks over both. Success returns 8, the number of bytes written, and a refused call returns -1.
 */
#include "pinpad/MacFunctions.h"

#include <gtest/gtest.h>

#include <string>

#include "OpensslDes.h"

using crypto_test::Bytes;
using crypto_test::fromHex;
using crypto_test::toHex;
using pinpad_test::opensslDesCbc;
using pinpad_test::opensslDesEcb;
using pinpad_test::xorBytes;

namespace {

const Bytes kKey = fromHex("133457799BBCDFF1");

using MacFn = int (*)(const unsigned char*, int, const unsigned char*, int, unsigned char*, int);

Bytes sample(size_t n) {
  Bytes data(n);
  // The step of 7 is odd, so no value repeats within 256 bytes, and swapped or skipped bytes
  // change the data.
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(0x31 + 7 * i);
  return data;
}

// Pads 17 bytes to 24, but leaves 16 bytes and empty data as they are.
Bytes zeroFilled(Bytes data) {
  while (data.size() % 8 != 0) data.push_back(0);
  return data;
}

// CBC with a zero IV over the zero-filled data: the last cipher block (no block: eight zero bytes).
Bytes expectedX99(const Bytes& data) {
  if (data.empty()) return Bytes(8, 0);
  Bytes cipher = opensslDesCbc(zeroFilled(data), kKey);
  return Bytes(cipher.end() - 8, cipher.end());
}

// The zero-filled blocks XORed together, then enciphered.
Bytes expectedEcb(const Bytes& data) {
  Bytes padded = zeroFilled(data);
  // Empty data leaves acc at zero, and that zero block is still enciphered. This differs from
  // expectedX99, which gives eight plain zero bytes for empty data.
  Bytes acc(8, 0);
  for (size_t i = 0; i < padded.size(); i += 8) acc = xorBytes(acc, Bytes(padded.begin() + i, padded.begin() + i + 8));
  return opensslDesEcb(acc, kKey);
}

struct Algorithm {
  const char* name;
  MacFn fn;
  Bytes (*expected)(const Bytes&);
};
const Algorithm kAlgorithms[] = {
    {"x99", calculate_mac_x99, expectedX99},
    {"ecb", calculate_mac_ecb, expectedEcb},
};

TEST(SoftwareMac, MatchesOpensslForWholeAndPartialLastBlocks) {
  for (const Algorithm& a : kAlgorithms) {
    for (size_t n : {0u, 1u, 7u, 8u, 16u, 17u, 28u, 64u}) {
      const Bytes buffer = sample(n + 1);  // a real pointer for length 0 too
      const Bytes data(buffer.begin(), buffer.begin() + static_cast<long>(n));
      // The ninth byte is a guard that shows a write past the eight bytes of the MAC.
      Bytes out(9, 0xA5);
      ASSERT_EQ(a.fn(buffer.data(), static_cast<int>(n), kKey.data(), 8, out.data(), 8), 8) << a.name << " " << n;
      EXPECT_EQ(toHex(out.data(), 8), toHex(a.expected(data).data(), 8)) << a.name << " " << n;
      EXPECT_EQ(out[8], 0xA5) << a.name << ": eight bytes only";
    }
  }
}

TEST(SoftwareMac, AWholeLastBlockAddsNoPaddingBlock) {
  // 16 bytes are two blocks: not the MAC of the same bytes followed by a zero block.
  const Bytes data = sample(16);
  Bytes withZeroBlock = data;
  withZeroBlock.resize(24, 0);
  Bytes two(8), three(8);
  // This needs the x99 form: a zero block would leave the XOR of the ecb form unchanged, while in
  // CBC it adds one more encryption of the previous cipher block.
  ASSERT_EQ(calculate_mac_x99(data.data(), 16, kKey.data(), 8, two.data(), 8), 8);
  ASSERT_EQ(calculate_mac_x99(withZeroBlock.data(), 24, kKey.data(), 8, three.data(), 8), 8);
  EXPECT_NE(toHex(two.data(), 8), toHex(three.data(), 8));
}

TEST(SoftwareMac, TheKeyLengthIsNotReadAndOnlyEightKeyBytesCount) {
  const Bytes longKey = fromHex("133457799BBCDFF1 0011223344556677");
  const Bytes data = sample(20);
  for (const Algorithm& a : kAlgorithms) {
    Bytes out(8);
    // Passes a key length of 0 with a 16-byte key; the result must still be the one for the first
    // eight bytes, which are those of kKey.
    ASSERT_EQ(a.fn(data.data(), 20, longKey.data(), 0, out.data(), 8), 8) << a.name;
    EXPECT_EQ(toHex(out.data(), 8), toHex(a.expected(data).data(), 8)) << a.name;
  }
}

TEST(SoftwareMac, RefusedArgumentsLeaveTheOutputAlone) {
  const Bytes data = sample(16);
  struct Case {
    const char* what;
    const unsigned char* data;
    int length;
    const unsigned char* key;
    bool nullOut;
    int capacity;
  } const cases[] = {
      {"capacity 7", data.data(), 16, kKey.data(), false, 7},
      {"null data", nullptr, 16, kKey.data(), false, 8},
      {"null key", data.data(), 16, nullptr, false, 8},
      {"null output", data.data(), 16, kKey.data(), true, 8},
      {"negative length", data.data(), -8, kKey.data(), false, 8},
  };
  for (const Algorithm& a : kAlgorithms) {
    for (const Case& c : cases) {
      Bytes out(8, 0xA5);
      EXPECT_EQ(a.fn(c.data, c.length, c.key, 8, c.nullOut ? nullptr : out.data(), c.capacity), -1)
          << a.name << ": " << c.what;
      // The fill pattern must survive, which shows that the arguments are checked before anything
      // is written.
      EXPECT_EQ(toHex(out.data(), 8), "A5A5A5A5A5A5A5A5") << a.name << ": " << c.what;
    }
  }
}

}  // namespace
