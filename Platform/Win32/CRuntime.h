// The pieces of the Microsoft C runtime the renderer relies on that glibc lacks or does
// differently.
#pragma once

// One process-wide generator with the Microsoft constants (x 214013 + 2531011, bits 16 to 30 of
// the state), so that a seed gives the same sequence on every platform and compiler. The renderer
// never calls the C library's rand.
const int RAND_MAX_MSVC = 32767;
void srand_msvc(unsigned int seed);
int rand_msvc();

// "NAME=value" into the process environment; the text is copied. 0 on success, -1 on a text
// without '='.
int _putenv(const char* assignment);

int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, unsigned long n);

// The local date as "mm/dd/yy" and time as "hh:mm:ss" into a buffer of at least 9 bytes.
char* _strdate(char* buffer);
char* _strtime(char* buffer);
