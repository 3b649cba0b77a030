// The main window's live preview as the screen capture's billboard sees it:
// the preview's place on the screen and whether it shows, reported to the
// capture (media/video/billboard.h) whenever the preview or its window
// moves, changes size, shows, hides or is minimised.
#pragma once

#include <memory>

class QObject;
class QWidget;

// Starts following preview (main thread); the object returned keeps doing
// so until it is destroyed, when the billboard is cleared.
std::unique_ptr<QObject> MovraFollowPreviewForBillboard(QWidget* preview);
