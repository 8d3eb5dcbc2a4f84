#pragma once

// One entry per fuzz target: takes one input, must never crash, read out of bounds or hang. The
// libFuzzer executables call them from LLVMFuzzerTestOneInput; the regression tests replay saved
// inputs through the same functions in the normal builds.

#include <cstddef>
#include <cstdint>

int fuzzTlv(const uint8_t* data, size_t size);          // BER-TLV, TlvCursor, tag lookup, storeIccTlv
int fuzzDol(const uint8_t* data, size_t size);          // DOL related data from card DOLs
int fuzzParams(const uint8_t* data, size_t size);       // terminal parameters, AID and key tables
int fuzzKeyRecovery(const uint8_t* data, size_t size);  // certificate and signed-data recovery
int fuzzHostileCard(const uint8_t* data, size_t size);  // a whole transaction, card answers from the input
int fuzzTornLog(const uint8_t* data, size_t size);      // the torn-transaction log file, read, used, written
int fuzzRecoverAc(const uint8_t* data, size_t size);    // the card's answer to RECOVER AC after a torn GENERATE AC
// A contactless transaction on the stand-in reader in which the card's answers to one kind of
// command come from the input (FuzzContactlessAnswers.cpp has the format).
int fuzzGpoAnswer(const uint8_t* data, size_t size);       // GET PROCESSING OPTIONS, every contactless kernel
int fuzzChecksumAnswer(const uint8_t* data, size_t size);  // COMPUTE CRYPTOGRAPHIC CHECKSUM
int fuzzRelayAnswer(const uint8_t* data, size_t size);     // EXCHANGE RELAY RESISTANCE DATA
int fuzzGetDataAnswer(const uint8_t* data, size_t size);   // GET DATA (balances, tags to read)
