#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// Text forms of driver-call arguments for the call record. Pointers show only whether they are
// null; secrets (PINs, PIN blocks, keys, PIN-pad plaintext) only their length.
namespace tvx::fmt {

std::string num(long long value);
std::string hex(const uint8_t* bytes, int length);   // upper-case hexadecimal, "null" for a null pointer
std::string ptr(const void* pointer);                // "ptr" or "null"
std::string fn(bool present);                        // "fn" or "null"
std::string withheld(int length);                    // "<n bytes withheld>"
std::string quoted(const char* text, int length);    // "..." with \xNN for non-printable bytes
// A command APDU in hex, except the data of VERIFY and CHANGE REFERENCE DATA (INS 20, 24), which
// can carry a PIN.
std::string apdu(const uint8_t* command, int length);

// "name(a, b, c) = result"
std::string call(const char* name, std::initializer_list<std::string> args, int result);
// "callback name(a, b)"
std::string callback(const char* name, std::initializer_list<std::string> args);

}  // namespace tvx::fmt
