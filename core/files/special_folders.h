// Standard folders of the user and of the program.
//
// The system folder kinds map onto the XDG base and user folders:
//   Application Support -> $XDG_DATA_HOME (default ~/.local/share); the
//                          program data folder is <that>/Movra
//   Caches              -> $XDG_CACHE_HOME/Movra (default ~/.cache/Movra)
//   Movies, Pictures, Music, Documents, Downloads, Desktop
//                       -> XDG_VIDEOS_DIR, XDG_PICTURES_DIR, XDG_MUSIC_DIR,
//                          XDG_DOCUMENTS_DIR, XDG_DOWNLOAD_DIR, XDG_DESKTOP_DIR
//                          from the environment, else from
//                          $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Videos,
//                          ~/Pictures, ~/Music, ~/Documents, ~/Downloads,
//                          ~/Desktop
// HOME and the XDG_* variables are read from the environment on every call.
#pragma once

#include "core/files/file.h"

// Folder kinds (the numbering of the original folder look-up).
enum : unsigned {
  LFolderKindApplications = 1,
  LFolderKindDocuments = 9,
  LFolderKindDesktop = 12,
  LFolderKindCaches = 13,
  LFolderKindApplicationSupport = 14,
  LFolderKindDownloads = 15,
  LFolderKindMovies = 17,
  LFolderKindMusic = 18,
  LFolderKindPictures = 19,
};

// The folder of a kind; for a kind without a mapping, the home folder joined
// with fallback, created when it does not exist. out: 260 bytes.
void GetUserSpecialFolder(char* out, unsigned kind, const char* fallback);

// The name of the program data folder inside Application Support: "Movra"
// unless a deliverable names its own at start-up (the driver and the helper).
void LFileSetProgramDataFolderName(const char* name);
const char* LFileGetProgramDataFolderName();
