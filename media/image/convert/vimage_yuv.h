// The system image library's 4:2:0 conversions do not exist on this
// platform. These stand-ins keep the cells that try them first (B,G,R,A to
// I420 and back) in their usual shape: binding finds nothing, the functions
// are never available, and every call answers false, so the program's own
// BT.601 converters run.
#pragma once

class LImageBuffer;

// Looks the four conversion functions up; on this platform there are none.
void LBindVImageYUVFunctions();
// False: the 4:2:0 conversions are not available.
bool LVImageYUVFunctionsAvailable();
// Each returns false (not available); the caller runs its own converter.
bool LVImageConvertBGRAToI420(LImageBuffer& destination, const LImageBuffer& source);
bool LVImageConvertI420ToBGRA(LImageBuffer& destination, const LImageBuffer& source);
