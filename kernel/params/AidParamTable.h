#pragma once

#include <cstdint>

struct AidParamList;

// The terminal's supported applications with their per-application settings: one table for contact
// and one for contactless selection. Each entry is built from a TLV string (tags of one to three bytes,
// one length byte).
enum class AidTableKind {
  Contact,      // also takes the kernel id DF810C and the ExpressPay reader capabilities 9F6D / 9F6E
  Contactless,  // 9F6D of any length is the PayPass mag-stripe application version
};

// Count 0, no entry selected, every entry cleared.
void clearAidTable(AidParamList* table);

// Appends one entry built from the TLV string. 0 added; -1 when the table is full, a tag is unknown
// to the table, 9F06 is missing, an element runs past the end of the input, or a value is longer
// than its field (nothing is added then). A value whose length the field's rule does not take is
// skipped.
int addAidParam(AidParamList* table, AidTableKind kind, const uint8_t* tlv, int length);
