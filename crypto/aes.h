#pragma once

// AES-128 (FIPS-197) on 16-byte blocks in place. The state and the round keys are held row by
// row: byte r of column c sits at position 4r + c.
class AesCipher {
 public:
  explicit AesCipher(const unsigned char key[16]);
  virtual ~AesCipher();
  AesCipher(const AesCipher&) = delete;
  AesCipher& operator=(const AesCipher&) = delete;

  void encryptBlock(unsigned char block[16]);
  void decryptBlock(unsigned char block[16]);
  // Transform in place every 16-byte block that starts below length (the last block is taken
  // whole, so the buffer must hold it). encrypt with a length of 0 takes the text length of the
  // buffer plus its terminating zero byte.
  void encrypt(unsigned char* buffer, int length);
  void decrypt(unsigned char* buffer, int length);

 private:
  void expandKey(const unsigned char key[16]);
  void addRoundKey(unsigned char state[16], int round) const;
  void subBytes(unsigned char state[16]) const;
  void invSubBytes(unsigned char state[16]) const;
  static void shiftRows(unsigned char state[16]);
  static void invShiftRows(unsigned char state[16]);
  static void mixColumns(unsigned char state[16]);
  static void invMixColumns(unsigned char state[16]);

  unsigned char m_sbox[256];
  unsigned char m_invSbox[256];
  unsigned char m_roundKeys[11][16];
};
