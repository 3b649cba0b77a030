// Cursor files of the bundle.
#pragma once

// The hot spot of the first image of a cursor (.cur) file: type 2, at least
// one image, 16-bit x and y at bytes 10 and 12. The file is read under a
// shared lock (3 s limit). False on any failure.
bool LReadCursorHotSpot(const char* path, int& x, int& y);
