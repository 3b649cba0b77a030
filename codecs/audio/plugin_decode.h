// Decoding through the decoder programs of other formats into a WAV file,
// and Dart files rewrapped as TrueSpeech WAV files.
#pragma once

#include <string>
#include <vector>

class LProcessInterface;

// The decoder's argument vector for the input's extension (component path
// first); empty when the extension has no decoder. componentName gets the
// decoder's name (empty when none).
std::vector<std::string> LBuildPluginArguments(const std::string& component, const char* input, const char* output,
                                               std::string& componentName);
// 0 done (the decoder wrote output), 1 stopped, 2 failed with the job's
// error text saying what is missing.
int DecodeWithPlugin(LProcessInterface& job, const char* input, const char* output);
// The data after the first 1024 bytes under a 78-byte TrueSpeech WAV
// header. 0, 1 stopped, 2 the input cannot be opened.
int LoadDartFile(LProcessInterface& job, const char* input, const char* output);
