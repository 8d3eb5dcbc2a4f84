#pragma once

#include <atomic>
#include <cstdint>

#include "common/KernelExport.h"
#include "store/BerTlv.h"
#include "store/TagIndex.h"

// Attribute bits of a slot (TlvAttrSlot::attr). A used slot has exactly one length bit and one format bit.
constexpr uint8_t TLV_ATTR_FIXED = 0x01;     // the value must be exactly maxLength bytes
constexpr uint8_t TLV_ATTR_VARIABLE = 0x02;  // the value may be 1 to maxLength bytes
constexpr uint8_t TLV_FORMAT_N = 0x04;       // numeric BCD, right-justified, leading zero nibbles
constexpr uint8_t TLV_FORMAT_B = 0x08;       // binary
constexpr uint8_t TLV_FORMAT_CN = 0x10;      // compressed numeric, left-justified, trailing F nibbles
constexpr uint8_t TLV_FORMAT_AN = 0x20;
constexpr uint8_t TLV_FORMAT_ANS = 0x40;
constexpr uint8_t TLV_ATTR_DATA_EXCHANGE = 0x80;  // the application may supply it in a PayPass data exchange

// Template bits of a slot (TlvAttrSlot::parent): the card may return the tag inside that template.
// A parent of 0 means no template restriction. The other bits are carried as listed and tested by no one.
constexpr uint16_t TLV_PARENT_BF0C = 0x8000;  // FCI issuer discretionary data
constexpr uint16_t TLV_PARENT_6F = 0x2000;    // FCI template
constexpr uint16_t TLV_PARENT_70 = 0x1000;    // record template
constexpr uint16_t TLV_PARENT_77 = 0x0100;    // response message template format 2

// Who supplies a value (TlvAttrSlot::source); 0 in a free slot.
constexpr uint8_t TLV_SOURCE_ICC = 1;
constexpr uint8_t TLV_SOURCE_TERMINAL = 2;
constexpr uint8_t TLV_SOURCE_ISSUER = 4;

// kernelID of a slot that no kernel fills.
constexpr uint8_t TLV_SLOT_FREE = 0xFF;
// Slots per entry: slot 0 is the default, slot k belongs to kernel id k (1 is never used).
constexpr int TLV_SLOT_COUNT = 8;

// One attribute slot of a dictionary entry.
struct TlvAttrSlot {
  uint16_t maxLength;  // exact length with TLV_ATTR_FIXED, else the maximum
  uint8_t attr;
  uint16_t parent;
  uint8_t source;
  uint8_t kernelID;  // 0 in every slot of an entry with a default, k in a per-kernel slot, 0xFF when free
};

// One entry of the tag dictionary: a tag and its rules, by default and per contactless kernel.
// The accessors answer for the kernel in force (KernelId): its own slot when the entry has one, else slot 0.
class CHIPKERNEL_EXPORT TLVFORMAT {
 public:
  // kernelID 0 fills all eight slots with the values; k (1..7) fills slot k only and leaves the rest free.
  TLVFORMAT(uint32_t tag, uint16_t maxLength, uint8_t attr, uint16_t parent, uint8_t source, uint8_t kernelID);

  // Adds (or replaces) the per-kernel slot kernelID (1..7); another kernel id changes nothing.
  void addAttr(uint16_t maxLength, uint8_t attr, uint16_t parent, uint8_t source, uint8_t kernelID);

  // The 207 entries; entry i-1 holds tag index i. Built once on the first call, from any thread.
  static TLVFORMAT* getTlvformatList();

  int source() const;
  int attr() const;
  int maxLength() const;
  int parent() const;
  // kernelID byte of slot[KernelId] itself, without the fall-back to slot 0 (0xFF for an id above 7).
  int kernelID() const;
  // The largest maxLength over all eight slots: the size of the store's value buffer for this tag.
  int maxDataBuffSize() const;

  // The kernel id in force, 0 at load. Written on the process thread and by the caller's thread
  // (one tag store under a given kernel id), hence atomic. A value above 7 selects no per-kernel slot.
  static std::atomic<uint8_t> KernelId;

  uint32_t tag;  // the tag bytes as one big-endian number (42, 9F02, DF8101)
  TlvAttrSlot slots[TLV_SLOT_COUNT];
};

// Sets TLVFORMAT::KernelId when kernelId is 0 to 7 and returns 1; refuses any other value with 0
// (a kernel id coming from the application must never select a slot out of range).
int setTlvKernelId(int kernelId);

// Finds the tag index of a tag (big-endian number) for the kernel in force: 1 and *index, else 0.
// 5F20 is unknown to kernel 2; an entry with only per-kernel slots is known only to those kernels.
int getTagID(int tag, uint32_t* index);

// 1 when a value of len bytes is acceptable for the tag index under the kernel in force (len 0 always
// is), else 0; 0 for an index outside 1..207.
int checkTLVLength(uint32_t index, uint32_t len);

// 1 when the tag index's current source is the card or the issuer, else 0 (and 0 for a bad index).
int isCardOrIssuerSourced(uint32_t index);
