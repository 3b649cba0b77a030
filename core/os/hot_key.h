// System-wide hot keys: keys grabbed on the root window of an X connection
// of our own (with the NumLock and CapsLock variants), their presses and
// releases delivered on the main-thread queue to the window that owns them,
// and the hot keys stored in the settings record "Hotkey". Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/os/key.h"

struct LX11Connection;
struct LX11KeyEvent;
class LHotKeyEventHandler;

// What the hot keys read from the settings store. A record path is the
// settings path of a record ("Hotkey", "Hotkey/3/"); a key's full path is
// the record path, a slash unless the record path ends with one, and the key.
struct LHotKeySettingsReader {
  // The value of key in the record; false when missing.
  std::function<bool(const char* recordPath, const char* key, LStringLongTemplate<char>& value)>
      getValue;
  // True when the record has a sub-record of that name.
  std::function<bool(const char* recordPath, const char* name)> testSubRecordExists;
};

// Walks the numbered sub-records "0" to MaxID - 1 of a record, skipping the
// numbers that have none.
class LSettingsNumberedRecordIterator {
public:
  LSettingsNumberedRecordIterator(const LHotKeySettingsReader& settings, const char* parentPath);
  // Moves to the next existing sub-record; false at the end.
  bool Next();
  int GetIndex() const { return index; }
  // The current sub-record's path ("Hotkey/2/").
  const char* GetPath() const { return path.data ? path.data : ""; }

  int max = 0;
  int index = -1;

private:
  const LHotKeySettingsReader& settings;
  LStringLongTemplate<char> parentPath;
  LStringLongTemplate<char> path;
};

// False when "Enabled" of the section "Hotkey" is "0".
bool LHotKeysEnabled(const LHotKeySettingsReader& settings);

// The reader over the current user's settings store.
LHotKeySettingsReader LHotKeyGetUserSettingsReader();

// The process's list of registrations (one per process).
class LHotKeyEventHandlerAppLevel {
public:
  // The state of a registration's grab.
  enum : int { kGrabbed = 0, kHeldByOtherProgram = 1, kNotGrabbed = 2 };

  struct Registration {
    Registration* next = nullptr;
    LHotKeyEventHandler* owner = nullptr;
    int32_t id = 0;
    int32_t serial = 0;
    // The grab: X key code and modifier mask; status as above.
    uint32_t xKeyCode = 0;
    uint32_t xModifiers = 0;
    int status = kNotGrabbed;
    LKey key;
  };

  // Event kinds of EventHandler.
  enum : int { kHotKeyPressed = 5, kHotKeyReleased = 6 };

  LHotKeyEventHandlerAppLevel();
  ~LHotKeyEventHandlerAppLevel();
  LHotKeyEventHandlerAppLevel(const LHotKeyEventHandlerAppLevel&) = delete;
  LHotKeyEventHandlerAppLevel& operator=(const LHotKeyEventHandlerAppLevel&) = delete;

  // Opens the X connection of the hot keys (null: $DISPLAY) and watches it
  // on the current main-thread queue. False without a display or a queue;
  // keys registered then are kept but never fire.
  bool InstallEventHandler(const char* displayName = nullptr);

  // Registers the key for owner and id, replacing that owner's earlier key
  // of the id. Nothing for code 0. The registration is kept even when the
  // key cannot be grabbed; the answer is true only when it was grabbed.
  bool Register(LHotKeyEventHandler* owner, int id, LKey key);
  // Removes the first registration of that owner and id.
  void Unregister(LHotKeyEventHandler* owner, int id);
  // Removes every registration of the owner.
  void UnregisterOwner(LHotKeyEventHandler* owner);
  Registration* Find(LHotKeyEventHandler* owner, int id) const;
  Registration* FindById(int id) const;
  int32_t GetRegistrationCounter() const { return counter; }
  // True while the list at that address exists (its owners' pointers to it
  // may outlive it).
  static bool IsLive(const LHotKeyEventHandlerAppLevel* appLevel);

  // Delivers a hot-key event of kind kHotKeyPressed or kHotKeyReleased for
  // the id to the owner of its first registration; unknown ids are ignored.
  void EventHandler(int kind, int id);

  // Called when a key cannot be grabbed, with the registration and the text
  // that tells why ("... is used by another program").
  std::function<void(const Registration& registration, const char* message)> onRefused;

  // Reads the X events waiting now (the main queue does this by itself).
  void ProcessEvents();

private:
  static void OnXEvent(void* context, const LX11KeyEvent& event);
  bool Grab(Registration& registration);
  // Reads on a later turn the events a call to the server left queued.
  void PostQueuedEvents();

  Registration* first = nullptr;
  int32_t counter = 0;
  LX11Connection* connection = nullptr;
  int watchId = 0;
  int32_t pressedSerial[256];  // per X key code: the registration it fired, -1 none
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // for posted tasks
};

// A window that owns hot keys.
class LHotKeyEventHandler {
public:
  virtual ~LHotKeyEventHandler();
  virtual void OnHotKeyPressed(int id) { (void)id; }
  virtual void OnHotKeyReleased(int id) { (void)id; }

  // Registers every stored hot key: the k-th existing record of "Hotkey"
  // gets id k. Answers the number of records found.
  int RegisterStoredHotKeys(const LHotKeySettingsReader& settings);
  // Removes them again.
  void UnregisterStoredHotKeys(const LHotKeySettingsReader& settings);

  // The process's list. A window may outlive it: every use below checks
  // that it still exists and forgets it otherwise.
  LHotKeyEventHandlerAppLevel* hotKeyAppLevel = nullptr;

private:
  LHotKeyEventHandlerAppLevel* GetLiveAppLevel();
};
