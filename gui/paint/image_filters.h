// Derived forms of button images: a darkened copy for the pressed state and
// a colour-matrix greyscale for the disabled one.
#pragma once

#include <QImage>

#include "gui/paint/gui_image.h"

// Replaces the target's image by a darkened copy of the source's: saturation
// 0.25, brightness -0.35, contrast 0.25 (colour controls on unpremultiplied
// channels). An empty source leaves an empty target.
void LMakeDarkenedImage(const LGuiImage& source, LGuiCocoaImage& target);

// Every colour channel becomes wr R + wg G + wb B and alpha is multiplied by
// alphaFactor; the disabled form uses 0.5 and 0.3, 0.59, 0.11.
QImage LMakeGreyscaleImageRep(const QImage& image, float alphaFactor, float wr, float wg, float wb);
