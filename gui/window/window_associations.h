// Keys of the values the toolkit attaches to views and native windows
// (core/os/associated_data.h); each is the address of a distinct byte.
#pragma once

const void* LWindowKey();         // content view -> its LWindow
const void* LParentWindowKey();   // content view -> the parent LWindow
const void* LParentHandleKey();   // content view -> the parent's content view
const void* LPendingParentKey();  // native window -> parent kept while hidden
const void* LModalSessionKey();   // content view of a native window -> its modal session
const void* LCommandKeyBase();    // control view -> command of an event kind (see control_commands.h)
