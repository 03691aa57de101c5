// The reader's two interfaces as the system names them, in their copying
// forms: readStatement measures the terminator name on every call, pickWord
// copies a word out. The module takes faster forms of both (a prepared
// terminator name, words in place); the tests call the reader through
// readStatement and hold the scan's words to pickWord, which the plain scan
// of reference_scan.cpp uses as its only word picker.
#pragma once

#include <stdint.h>

// Delivers the next statement from the handle into statementBuffer
// (STATEMENT_BUFFER_SIZE bytes). 1: a complete statement; -1: none.
int32_t readStatement(int32_t fileHandle, char *statementBuffer, const char *terminatorName);

// Copies word n (from 1), or the last word for n = -1, of text into word,
// which must hold strlen(text) + 1 bytes. 1 found, -1 not.
int32_t pickWord(const char *text, char *word, int32_t n);
