// DOS run-time string services. ASCII only: bytes above 0x7F are never
// letters, whatever the C library's locale says.
#pragma once

// Converts the letters of str to upper case in place; returns str.
char* strupr(char* str);
// Reverses str in place; returns str.
char* strrev(char* str);
// Compares two texts ignoring the case of letters: <0, 0 or >0.
int stricmp(const char* a, const char* b);
// Writes value in radix 2-36 (lower-case digits above 9) into buf and
// returns buf. Only radix 10 gives a sign; other radices show the bits as an
// unsigned number. buf must hold 34 bytes for radix 2, 12 for radix 10. An
// invalid radix gives an empty text.
char* itoa(int value, char* buf, int radix);
