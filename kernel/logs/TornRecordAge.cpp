#include "logs/TornRecordAge.h"

#include "common/KernelLog.h"

namespace {

int bcdDigit(uint8_t nibble) { return nibble <= 9 ? nibble : 0; }
int bcdByte(uint8_t b) { return bcdDigit(b >> 4) * 10 + bcdDigit(b & 0x0F); }

// A day count of a Gregorian date (days since 1 March of year 0, the months counted from March so
// that the leap day comes last); differences of two counts are the days between the dates.
long long daysOf(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const int m = month <= 2 ? month + 9 : month - 3;
  const long long yearDays = 365LL * y + y / 4 - y / 100 + y / 400;
  return yearDays + (153 * m + 2) / 5 + day - 1;
}

long long instantOf(const uint8_t date[3], const uint8_t time[3]) {
  const long long days = daysOf(2000 + bcdByte(date[0]), bcdByte(date[1]), bcdByte(date[2]));
  return days * 86400LL + bcdByte(time[0]) * 3600LL + bcdByte(time[1]) * 60LL + bcdByte(time[2]);
}

}  // namespace

TornRecordAge tornRecordAge(const uint8_t recordDate[3], const uint8_t recordTime[3], const uint8_t nowDate[3],
                            const uint8_t nowTime[3], unsigned maxLife, long long* ageSeconds) {
  const long long age = instantOf(nowDate, nowTime) - instantOf(recordDate, recordTime);
  if (ageSeconds != nullptr) *ageSeconds = age;
  if (age < 0) return TornRecordAge::FromTheFuture;
  return age > static_cast<long long>(maxLife) ? TornRecordAge::TooOld : TornRecordAge::Recoverable;
}

bool tornRecordPastRecovery(TornRecordAge age, long long ageSeconds, unsigned maxLife) {
  switch (age) {
    case TornRecordAge::Recoverable:
      return false;
    case TornRecordAge::TooOld:
      emv_log("Exceed max life time, age %lld s, maxLife[%u]", ageSeconds, maxLife);
      return true;
    case TornRecordAge::FromTheFuture:
      emv_log("torn record is %lld s later than now: handled as too old", -ageSeconds);
      return true;
  }
  return true;
}
