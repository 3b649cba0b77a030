// Connects the GPU layer to the image model, the converter dispatch and the
// image operations: the image buffer's GPU hooks (read-back, GPU copy,
// clear, placement), the colour-matrix converter that ConvertFrom offers
// every pair first, the CPU converters the two-step GPU paths use, and the
// GPU forms of scaling, rotation and flips.
//
// Runs once at load (a static initialiser of this library) and again, at no
// cost, whenever called; a program start-up that wants to be sure the hooks
// are in place before any image work calls it from main().
#pragma once

void LGPUInstallHooks();
