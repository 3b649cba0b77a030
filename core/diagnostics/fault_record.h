// The fault record: a note of the last internal fault (its text, time,
// thread and call stack) that the next problem report carries. It is kept
// as four values of section "RDF": "ID", "Time", "Thread", "CallStack".
#pragma once

// Where the values go. The settings store installs its writer at start-up;
// until one is installed the record is kept in memory only.
typedef void (*LRDFaultStoreFunc)(const char* section, const char* key, const char* value);
void LRDFaultSetStore(LRDFaultStoreFunc store);

void LRDFAULT(const char* text);
// LRDFAULTF("%s: %d", text, number).
void LRDFAULT(const char* text, int number);
void LRDFAULTF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The value of key in the record kept in memory (out: 260 bytes; the call
// stack is cut to fit). False when no fault was recorded.
bool LRDFaultGetValue(const char* key, char* out);
