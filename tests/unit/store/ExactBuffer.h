#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

// A heap copy of exactly the given bytes, so that the sanitizer build reports any read past its end.
class ExactBuffer {
 public:
  explicit ExactBuffer(const std::vector<uint8_t>& bytes)
      : size_(bytes.size()), data_(new uint8_t[bytes.size()]) {
    if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
  }
  ExactBuffer(std::initializer_list<uint8_t> bytes) : ExactBuffer(std::vector<uint8_t>(bytes)) {}

  // For an empty buffer this is a zero-sized block: any read of it is reported.
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> data_;
};
