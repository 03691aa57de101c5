// Under Windows the program keeps every text, file names included, in
// UTF-8, and turns a name into UTF-16 at each call into the system, so that
// a name outside the ANSI code page (日本.eps) reaches the very file.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <string>

std::wstring widened(const std::string &utf8);
std::string narrowed(const wchar_t *wide, size_t length);
std::string narrowed(const std::wstring &wide);

// The errno value that stands nearest to a Windows error, for messages in
// the words the native build gives.
int errnoOf(DWORD error);
#endif
