// Hot-key registrations and their X grabs.
#include "core/os/hot_key.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/os/key_case.h"
#include "core/os/key_table.h"
#include "core/threads/main_queue.h"
#include "platform/sys/x11/x11.h"

namespace {

// The modifiers a hot key is told apart by; locks and buttons are not.
constexpr uint32_t kHotKeyModifierMask =
    kLX11ShiftMask | kLX11ControlMask | kLX11Mod1Mask | kLX11Mod4Mask;

// The virtual key a stored code names: its key number, else the key that
// gives its character on the current layout. -1 when none does (the search
// answers 0 both for the A key and for "not found").
int LHotKeyVirtualKey(const LKey& key) {
  // A non-zero top byte is the key number itself, so no layout search is needed: Ctrl+F9, stored
  // as 1694564352, gives 101.
  if (key.code >> 24) {
    return static_cast<int>(key.code >> 24);
  }
  const uint32_t c = key.code & kLKeyCharacterMask;
  const uint16_t virtualKey = LKeyCharToVirtualKey(c);
  if (virtualKey != kLVirtualKeyA) {
    return virtualKey;
  }
  // The search result is ambiguous here, so the A key is translated back, plain and with Shift. If
  // it gives 'a', a stored 'A' matches through LKeyUpper; if it gives another letter, the
  // character was not found. The test for c != 0 keeps a key without a character from matching an
  // empty code.
  const uint32_t plain = LKeyTranslateVirtualKey(kLVirtualKeyA, 0);
  const uint32_t shifted = LKeyTranslateVirtualKey(kLVirtualKeyA, kLKeyTranslateShift);
  if (c != 0 && (LKeyUpper(plain) == LKeyUpper(c) || shifted == c)) {
    return kLVirtualKeyA;
  }
  return -1;
}

// The lists that exist now (main thread only).
std::vector<const LHotKeyEventHandlerAppLevel*> gLiveAppLevels;

}  // namespace

// Serials count up from 0, so -1 is free to mean that no hot key is down for an X key code.
// Joining gLiveAppLevels is what makes IsLive answer true.
LHotKeyEventHandlerAppLevel::LHotKeyEventHandlerAppLevel() {
  for (int32_t& serial : pressedSerial) {
    serial = -1;
  }
  gLiveAppLevels.push_back(this);
}

// Compares addresses without reading through the pointer, so it may be asked about a list that has
// already been destroyed.
bool LHotKeyEventHandlerAppLevel::IsLive(const LHotKeyEventHandlerAppLevel* appLevel) {
  return appLevel &&
         std::find(gLiveAppLevels.begin(), gLiveAppLevels.end(), appLevel) != gLiveAppLevels.end();
}

LHotKeyEventHandlerAppLevel::~LHotKeyEventHandlerAppLevel() {
  gLiveAppLevels.erase(std::remove(gLiveAppLevels.begin(), gLiveAppLevels.end(), this),
                       gLiveAppLevels.end());
  while (first) {
    Registration* registration = first;
    first = registration->next;
    // Owners still registered here lose their pointer to this list. Owners without a registration
    // keep theirs, and GetLiveAppLevel clears it on their next use.
    if (registration->owner && registration->owner->hotKeyAppLevel == this) {
      registration->owner->hotKeyAppLevel = nullptr;
    }
    delete registration;
  }
  // The watch goes before the connection, since its callback uses both this object and the
  // connection's descriptor. Keys are not ungrabbed one by one: the X server drops a client's
  // grabs when its connection closes.
  if (watchId) {
    if (LMainQueue* queue = LGetCurrentMainQueue()) {
      queue->UnwatchDescriptor(watchId);
    }
  }
  LX11Close(connection);
}

bool LHotKeyEventHandlerAppLevel::InstallEventHandler(const char* displayName) {
  if (connection) {
    return true;
  }
  // The queue is looked up before the connection is opened, so a thread without one leaves nothing
  // behind to close.
  LMainQueue* queue = LGetCurrentMainQueue();
  if (!queue) {
    return false;
  }
  connection = LX11Open(displayName);
  if (!connection) {
    return false;
  }
  watchId = queue->WatchDescriptor(LX11GetDescriptor(connection), LMainQueueReadable,
                                   [this](unsigned) { ProcessEvents(); });
  // Grab what was registered before the connection existed.
  for (Registration* registration = first; registration; registration = registration->next) {
    // The answer is not needed, because a refusal is kept in the registration's status and told
    // through onRefused. Set onRefused before this call to hear of keys registered earlier.
    Grab(*registration);
  }
  return watchId != 0;
}

// Works out the X key code and modifiers from the stored key, then asks the server for the grab.
// Without a connection it fails quietly and leaves kNotGrabbed for InstallEventHandler to try
// again; the other failures call onRefused if it is set.
bool LHotKeyEventHandlerAppLevel::Grab(Registration& registration) {
  registration.status = kNotGrabbed;
  const int virtualKey = LHotKeyVirtualKey(registration.key);
  // X key codes start at 8, so 0 can stand for a key the current layout does not have.
  registration.xKeyCode = virtualKey >= 0 ? LKeyVirtualKeyToXKeyCode(virtualKey) : 0;
  registration.xModifiers = LKeyModifiersToXState(registration.key.code);
  if (!connection) {
    return false;
  }
  char text[260];
  char message[400];
  if (registration.xKeyCode == 0) {
    registration.key.GetText(text);
    snprintf(message, sizeof(message),
             "The hot key %s has no key on the current keyboard layout.", text);
    if (onRefused) {
      onRefused(registration, message);
    }
    return false;
  }
  const int result = LX11GrabKey(connection, registration.xKeyCode, registration.xModifiers);
  PostQueuedEvents();
  if (result == kLX11GrabDone) {
    registration.status = kGrabbed;
    return true;
  }
  registration.status = result == kLX11GrabHeldByOther ? kHeldByOtherProgram : kNotGrabbed;
  registration.key.GetText(text);
  if (result == kLX11GrabHeldByOther) {
    snprintf(message, sizeof(message), "The hot key %s is used by another program.", text);
  } else {
    snprintf(message, sizeof(message), "The hot key %s cannot be registered.", text);
  }
  if (onRefused) {
    onRefused(registration, message);
  }
  return false;
}

// Code 0 is turned down before the owner's earlier key of the id is touched. The owner's
// hotKeyAppLevel is not set here, yet its destructor needs that pointer to remove the
// registration.
bool LHotKeyEventHandlerAppLevel::Register(LHotKeyEventHandler* owner, int id, LKey key) {
  if (key.code == 0) {
    return false;
  }
  if (Find(owner, id)) {
    Unregister(owner, id);
  }
  auto* registration = new Registration;
  registration->owner = owner;
  registration->id = id;
  // A replaced key gets a new serial. If id 2 was pressed as serial 0 and is then registered again
  // as serial 1, the release of the old press finds no match and is dropped.
  registration->serial = counter;
  registration->key = key;
  // New registrations go to the front, so a search by id alone meets the latest one first.
  registration->next = first;
  first = registration;
  ++counter;
  return Grab(*registration);
}

void LHotKeyEventHandlerAppLevel::Unregister(LHotKeyEventHandler* owner, int id) {
  // Walking the links rather than the nodes lets the first registration be unlinked like the
  // others.
  for (Registration** link = &first; *link; link = &(*link)->next) {
    Registration* registration = *link;
    if (registration->owner == owner && registration->id == id) {
      // Only a granted grab is given back; the status kGrabbed also implies that the connection
      // exists.
      if (registration->status == kGrabbed) {
        LX11UngrabKey(connection, registration->xKeyCode, registration->xModifiers);
        PostQueuedEvents();
      }
      *link = registration->next;
      delete registration;
      return;
    }
  }
}

// Starts again from the front after each removal, because Unregister deletes the node just found.
// Each round removes one registration, so the loop ends.
void LHotKeyEventHandlerAppLevel::UnregisterOwner(LHotKeyEventHandler* owner) {
  while (true) {
    Registration* registration = first;
    while (registration && registration->owner != owner) {
      registration = registration->next;
    }
    if (!registration) {
      return;
    }
    Unregister(owner, registration->id);
  }
}

LHotKeyEventHandlerAppLevel::Registration* LHotKeyEventHandlerAppLevel::Find(
    LHotKeyEventHandler* owner, int id) const {
  for (Registration* registration = first; registration; registration = registration->next) {
    if (registration->owner == owner && registration->id == id) {
      return registration;
    }
  }
  return nullptr;
}

LHotKeyEventHandlerAppLevel::Registration* LHotKeyEventHandlerAppLevel::FindById(int id) const {
  for (Registration* registration = first; registration; registration = registration->next) {
    if (registration->id == id) {
      return registration;
    }
  }
  return nullptr;
}

void LHotKeyEventHandlerAppLevel::EventHandler(int kind, int id) {
  Registration* registration = FindById(id);
  if (!registration || !registration->owner) {
    return;
  }
  if (kind == kHotKeyPressed) {
    registration->owner->OnHotKeyPressed(id);
  } else if (kind == kHotKeyReleased) {
    registration->owner->OnHotKeyReleased(id);
  }
}

// A call to the server can read key events into the client's own queue, and the descriptor then
// need not become readable for them. They are handled in a later task, because running the owners'
// handlers at once could change the list while Register or Unregister is still working on it.
void LHotKeyEventHandlerAppLevel::PostQueuedEvents() {
  if (LX11HasQueuedEvents(connection)) {
    // The weak pointer does not keep the list alive; it expires with the list, and the task then
    // leaves this untouched.
    std::weak_ptr<bool> token = alive;
    LPostToMainQueue([this, token] {
      if (!token.expired()) {
        ProcessEvents();
      }
    });
  }
}

void LHotKeyEventHandlerAppLevel::ProcessEvents() {
  LX11ProcessEvents(connection, &LHotKeyEventHandlerAppLevel::OnXEvent, this);
}

void LHotKeyEventHandlerAppLevel::OnXEvent(void* context, const LX11KeyEvent& event) {
  auto* self = static_cast<LHotKeyEventHandlerAppLevel*>(context);
  if (event.mappingChanged) {
    LKeyInputSourceChanged();
    return;
  }
  // Keeps the index within the 256 entries of pressedSerial.
  if (event.keyCode >= 256) {
    return;
  }
  int32_t& down = self->pressedSerial[event.keyCode];
  if (!event.pressed) {
    // The release belongs to the hot key the press fired, whatever
    // modifiers were let go first.
    const int32_t serial = down;
    // Cleared before the handler runs, so one press gives at most one release.
    down = -1;
    for (Registration* registration = self->first; serial >= 0 && registration;
         registration = registration->next) {
      if (registration->serial == serial) {
        self->EventHandler(kHotKeyReleased, registration->id);
        // The handler may have removed registrations, so the walk must not go on after it.
        return;
      }
    }
    return;
  }
  // Drops the locks before the exact comparison below. With the usual X values, Ctrl and NumLock
  // give 4 + 16 = 20, which the mask reduces to 4, the value for Ctrl alone.
  const uint32_t modifiers = event.state & kHotKeyModifierMask;
  for (Registration* registration = self->first; registration;
       registration = registration->next) {
    if (registration->status == kGrabbed && registration->xKeyCode == event.keyCode &&
        registration->xModifiers == modifiers) {
      // The serial is stored before the handler runs, since the handler may delete this
      // registration.
      down = registration->serial;
      self->EventHandler(kHotKeyPressed, registration->id);
      return;
    }
  }
}

// Each use of the stored pointer goes through here, so that a list that is gone is forgotten and
// not called.
LHotKeyEventHandlerAppLevel* LHotKeyEventHandler::GetLiveAppLevel() {
  if (!LHotKeyEventHandlerAppLevel::IsLive(hotKeyAppLevel)) {
    hotKeyAppLevel = nullptr;
  }
  return hotKeyAppLevel;
}

LHotKeyEventHandler::~LHotKeyEventHandler() {
  // A key that fires after its window is gone must find no owner.
  if (LHotKeyEventHandlerAppLevel* appLevel = GetLiveAppLevel()) {
    appLevel->UnregisterOwner(this);
  }
}
