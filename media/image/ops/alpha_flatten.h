// Flattening of a picture with an alpha channel over opaque black, before it
// is converted to a format without alpha (which would otherwise show the
// colours of transparent pixels).
#pragma once

class LImageBuffer;

// In place: codes 0, 5 and 7 (alpha in byte 3; each colour byte becomes
// round(c x a / 255), alpha 255) and 3 (ARGB1555: a pixel with bit 15 clear
// becomes opaque black). 0 done; 2 for other codes or an image without
// pixels.
int LImageFlattenAlpha(LImageBuffer& image);
