#pragma once

#include <cstdint>

class EMVDataControl;
struct CandidateRecord;

// The candidate list of application selection (EMV 4.3 Book 1, 12.4): the card applications the
// terminal supports, in the order they are offered. It lives in the store (candidateList,
// candidateCount, selectedCandidate); these functions are its only writers besides the clear at the
// start of each selection method.

// Builds a cleared record from the fields (a field's bytes are copied only when its present flag is 1)
// and inserts it by priority. 1 inserted; 0 refused, changing nothing: the list is full, or the AID
// (16), label (16) or preferred name (16) is longer than its field or negative in length.
int saveToCandidateAID(EMVDataControl* data, int aidListIndex, const uint8_t* aid, int aidLength,
                       int priorityPresent, uint8_t priority, int labelPresent, const uint8_t* label,
                       int labelLength, int preferredNamePresent, const uint8_t* preferredName,
                       int preferredNameLength, int issuerCodeTableIndexPresent,
                       uint8_t issuerCodeTableIndex);

// Inserts a record: an entry with an Application Priority Indicator (87) whose low nibble p is not 0
// goes in front of the first entry without one or with a low nibble of 0 or above p, so prioritised
// entries come first in ascending order and ties keep their order of discovery; every other entry is
// appended. 1 inserted; 0 when the list is full (nothing changes).
int saveAppInfoToCandidateAID(EMVDataControl* data, int aidListIndex, const CandidateRecord& record);

// Removes the entry at selectedCandidate; the entries behind it move up and the index is kept, so it
// names the entry that followed. Nothing happens when the index names no entry.
void removeSelectedCandidate(EMVDataControl* data);

// After the selected application failed: removes it, and either returns to the candidate choice
// (card data cleared, outcome defaults, continue at EMV_CANDIDATE_LIST) or, with no candidate left,
// ends with ERR_GPO_FAILED (contact) or ERR_CONTACTLESS_TERMINATED (contactless kernels).
void retryNextCandidate(EMVDataControl* data);
