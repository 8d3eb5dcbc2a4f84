#pragma once

#include <cstdint>

// How a torn record stands against the current date and time: its date (YYMMDD) and time of day
// (HHMMSS), both BCD as in 9A and 9F21, taken together as one instant and compared with now.
enum class TornRecordAge {
  Recoverable,    // not older than the maximum life
  TooOld,         // older than the maximum life
  FromTheFuture,  // later than now: the clock was set back; it cannot be trusted to be recent
};

// ageSeconds, when not null, receives now minus the record's instant (negative from the future).
TornRecordAge tornRecordAge(const uint8_t recordDate[3], const uint8_t recordTime[3], const uint8_t nowDate[3],
                            const uint8_t nowTime[3], unsigned maxLife, long long* ageSeconds);

// True for the records that may no longer be recovered (too old or from the future), with a log
// line saying which.
bool tornRecordPastRecovery(TornRecordAge age, long long ageSeconds, unsigned maxLife);
