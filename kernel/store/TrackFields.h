#pragma once

#include <cstdint>

// Field extraction from magnetic-stripe track texts (ISO/IEC 7813): track 2 is
// PAN, separator ('D' or '='), expiry YYMM, service code (3), discretionary data; track 1 is
// format code, PAN, '^', name, '^', expiry YYMM, service code (3), discretionary data.
// Nothing is read at or beyond text + length; a text too short for the field asked for is refused.

// Longest PAN accepted (ISO/IEC 7812-1); a pan output must hold this many characters.
constexpr int TRACK_PAN_MAX_DIGITS = 19;

// The digits from the first character up to the separator into pan (no NUL), their count into
// *panLength. Returns 1; 0 when the text does not start with a digit, a character other than a digit
// or separator comes first, no separator follows, or the PAN has more than 19 digits.
int track2_get_pan(char* pan, uint16_t* panLength, const char* text, int length);

// As track2_get_pan, then the 4 characters after the separator (YYMM) into expiry and the next 3 into
// serviceCode (no NULs). Returns 1, or 0 as track2_get_pan, or when the text ends before them.
int track2_split(char* pan, uint16_t* panLength, char expiry[4], char serviceCode[3], const char* text,
                 int length);

// The 3 characters starting 5 positions after the separator into serviceCode. Returns 3, or 0 as
// track2_get_pan fails or when the text ends before them.
int track2_get_service_code(char serviceCode[3], const char* text, int length);

// The characters from separator + 8 (past YYMM and the service code) to the end into out (no NUL;
// out must hold length characters), their count into *outLength. Returns their start position; 0 on
// failure, which is logged with the PAN start and the separator position found (-1 for none).
int getTrack2DiscretionaryData(char* out, uint16_t* outLength, const char* text, int length);

// The characters from 8 positions after the second '^' (past YYMM and the service code) to the end
// into out (no NUL; out must hold length characters), their count into *outLength. Returns their start
// position; 0 when there is no second '^' or the text ends before that position.
int track1_get_discretionary_data(char* out, uint16_t* outLength, const char* text, int length);
