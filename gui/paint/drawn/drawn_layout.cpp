/*
 * Sends the child a pointer to a preset bool; a null container also yields true.
 */
#include "gui/paint/drawn/drawn_layout.h"

bool LGUILayoutIsControlVisible(LDrawnControlContainer* container, int32_t controlId) {
  bool visible = true;
  if (container) container->SendControlMessage(controlId, LControlPropertyMessage(kLMsgGetVisible, &visible));
  return visible;
}
