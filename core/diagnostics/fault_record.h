// The fault record: a note of the last internal fault (its text, time,
// thread and call stack) that the next problem report carries. It is kept
// as four values of section "RDF": "ID", "Time", "Thread", "CallStack".
#pragma once

// Where the values go: the settings store (core/settings, the current
// user's domain) unless another writer is installed; null puts the settings
// store back. The last record is also kept in memory (LRDFaultGetValue).
typedef void (*LRDFaultStoreFunc)(const char* section, const char* key, const char* value);
void LRDFaultSetStore(LRDFaultStoreFunc store);
// The writer that stores into the settings store.
void LRDFaultStoreInSettings(const char* section, const char* key, const char* value);

void LRDFAULT(const char* text);
// LRDFAULTF("%s: %d", text, number).
void LRDFAULT(const char* text, int number);
void LRDFAULTF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The value of key in the record kept in memory (out: 260 bytes; the call
// stack is cut to fit). False when no fault was recorded.
bool LRDFaultGetValue(const char* key, char* out);
