// Opening the files the program writes, in folders that other users may
// share (an output folder, the folder of a recording being repaired): a new
// output is created exclusively, and a name that is already taken is written
// only when it holds a regular file of the user's own that has no other
// name. A symbolic link, a named pipe, another user's file or a file with
// other names (hard links: another user may link one of the user's files
// into a shared folder) at the name of an output is never written into, and
// a temporary file beside an output always gets a new, unique name. In a
// folder without the sticky bit, another member may rename or swap any name
// at any moment: a file made beside another takes its place by an exchange
// of the two names, checked afterwards, and a name is removed only after
// what it held was moved where nobody else reaches it and looked at there.
// The user's private folders (the recovery journals') are reached through
// a way of folders that nobody else may change.
#pragma once

#include <string>

// open(2) of path with flags (O_CREAT, O_TRUNC, O_RDWR, O_NONBLOCK, ...;
// O_NOFOLLOW and O_CLOEXEC are added) and mode for a new file. With O_CREAT
// a missing file is created exclusively. Something already at the name is
// opened without following a link and without waiting (a named pipe), and
// what was opened decides: a regular file of the effective user with one
// link, or a character device such as /dev/null (which no other user can
// place), is kept (a regular file truncated with O_TRUNC); anything else is
// closed unwritten and refused, before any truncation. -1 with errno then:
// ELOOP for a symbolic link, EEXIST for anything else that takes the name (a
// named pipe, a socket, a folder, a file of another user, a file with other
// names); -1 with errno on any other failure.
int LOpenOutputFile(const char* path, int flags, unsigned mode);
// The same with path relative to the open folder folder (AT_FDCWD: the
// current one), which no later rename of a folder above it can redirect.
int LOpenOutputFileAt(int folder, const char* path, int flags, unsigned mode);

// Opens for reading a file the program wrote at path earlier (a recording,
// its recovery journal), judged as a taken output name is: never through a
// link, never waiting for the other end of a named pipe, and kept only when
// it is a regular file of the effective user (close-on-exec, blocking). -1
// with errno otherwise: ELOOP for a symbolic link, EEXIST for anything else
// that has the name, ENOENT when nothing has it.
int LOpenOwnFileForReading(const char* path);
int LOpenOwnFileForReadingAt(int folder, const char* path);

// Opens for reading a file the user named (a sound or a video to open, a
// file to convert or play): without waiting for the other end of a named
// pipe, and kept only when what was opened is a regular file (a link the
// user made to one is followed), close-on-exec and blocking. -1 with errno
// otherwise: EINVAL when something else has the name (a named pipe, a
// device, a socket, a folder), the open's own error (ENOENT, EACCES, ...)
// when nothing could be opened. reason, when given, gets why in words
// ("it is a named pipe", "it is a device", ... as LNamedFileRefusal says;
// the system's text of the error otherwise), and is emptied on success.
int LOpenNamedFileForReading(const char* path, std::string* reason = nullptr);

// Why a file the user named is not read, for a reader that failed without
// its error at hand: "it is a named pipe", "it is a socket", "it is a
// folder", "it is a device" or "it is not a regular file" for what the name
// leads to (links followed); "" when that is a regular file or nothing.
std::string LNamedFileRefusal(const char* path);
// The sentence that tells the user so: "Cannot open the file "<path>"
// because it is a named pipe." ...; "" when LNamedFileRefusal is.
std::string LNamedFileRefusalText(const char* path);

// Looks at a name for a caller that picks the names of its outputs itself
// (the open above decides again on what it opened). Taken: anything has the
// name, a link that leads nowhere too; a new output takes the next name.
// Usable: nothing is there, or a regular file of the user's own without
// other names is, which an output that replaces its namesake may replace.
bool LOutputNameTaken(const char* path);
bool LOutputNameUsable(const char* path);
// Why an output is not to go into what has the name now, for a writer that
// failed without its error at hand: the reasons of LOutputFileErrorReason
// below for what they name; "" when nothing has the name or an output may
// go into what has it.
std::string LOutputNameRefusal(const char* path);

// Creates a new empty file beside path, named ".<name>.<tag>.XXXXXX" with a
// unique ending (created exclusively: never an existing file, never through
// a link), with mode; temp gets its path. The descriptor is open for reading
// and writing, close-on-exec. -1 with errno on failure, temp then empty.
int LCreateTemporaryBeside(const char* path, const char* tag, unsigned mode, std::string& temp);

// Whether name holds, as a regular file (no link followed), the very file
// open at fd: in a folder others write into, a name may be renamed away
// and something else put there, so a name is only renamed or removed
// while this holds.
bool LNameHoldsOpenFile(const std::string& name, int fd);

// Removes name only while it holds, as a regular file, the very file open
// at fd: what has the name is moved into a new folder of the user's own
// beside it (".removing.XXXXXX", mode 0700), looked at there and removed
// when it is that file; anything else goes back to the name (or, when a
// third file took the name meanwhile, stays in that folder, which then
// stays too). True when the file's name was removed.
bool LRemoveNameOfOpenFile(const std::string& name, int fd);

// Puts the file open at sourceFd, named source, at the name target in place
// of the file open at targetFd (the two names in one folder, which other
// members may write into without the sticky bit). Both names are first
// checked to hold their files; then they are exchanged (renameat2 with
// RENAME_EXCHANGE) and target is checked to hold the new file: when it
// does not (another file took a name in between and went there with the
// exchange), the names are exchanged back and the call fails. When it does,
// the new file stays (an exchange back would put whatever took source
// since at target), and source is removed while it holds the replaced file
// (LRemoveNameOfOpenFile; a replaced file another member took elsewhere
// stays where it is). A file system without exchanges (EINVAL) gets a
// plain rename right after the checks, and fails when target does not hold
// the new file after it.
// targetFd -1: nothing is to be replaced, and source takes target only
// while that is free (RENAME_NOREPLACE), checked afterwards (what was
// renamed goes back when it is not the file). False with reason ("another
// file took the new file's name", "another file took the name of the file
// to be replaced", ..., the system's text of an error) when nothing was
// replaced; reason is emptied otherwise.
[[nodiscard]] bool LReplaceNamedFile(const std::string& source, int sourceFd, const std::string& target, int targetFd,
                                     std::string& reason);

// Opens the user's private folder at path (absolute; the journals'
// folder), walking the folders to it from the root: each is opened
// relative to the one above it without following a link (O_PATH,
// O_DIRECTORY, O_NOFOLLOW) and judged by fstat of what was opened, so that
// nobody but the user and root can have changed the way or change it
// later. Above the first folder of the user's own (the home, or a data
// folder outside it) every folder is root's; from there down every one is
// the user's. None is writable by anybody but its owner, except a sticky
// folder of root's (/tmp). A link is followed only above the user's own
// folders and only when it is root's; ".." is taken as it comes. Missing
// folders are made (0700) when create is set; the last folder is made 0700
// when it lets others in. Returns the folder's O_PATH descriptor
// (close-on-exec), files in it to be opened relative to it, and walked its
// path without links; -1 with errno (EACCES: a folder that may be changed
// by others or is another user's, ELOOP: a link, ENOENT, ...) and reason,
// when given ("\"<folder>\": other users may change it (it is writable by its
// group or others)", ...),
// otherwise.
int LOpenPrivateFolder(const std::string& path, bool create, std::string& walked, std::string* reason = nullptr);

// The reason of a failed LOpenOutputFile of path for a message: what took
// the name when that is why ("it is a symbolic link, which is not followed",
// "it is a named pipe", "it is a socket", "it is a folder", "it is a
// device", "it belongs to another user", "it has other names (hard
// links)"), otherwise the system's text of error.
std::string LOutputFileErrorReason(const char* path, int error);

// A name that opens the file of the open descriptor fd again without looking
// up its folder or name ("/proc/self/fd/<fd>"), for a library that takes
// only a file name.
std::string LFileDescriptorPath(int fd);
