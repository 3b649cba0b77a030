// Opening the files the program writes, in folders that other users may
// share (an output folder, the folder of a recording being repaired): a new
// output is created exclusively, and a name that is already taken is written
// only when it holds a regular file of the user's own that has no other
// name. A symbolic link, a named pipe, another user's file or a file with
// other names (hard links: another user may link one of the user's files
// into a shared folder) at the name of an output is never written into, and
// a temporary file beside an output always gets a new, unique name.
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

// Opens for reading a file the program wrote at path earlier (a recording,
// its recovery journal), judged as a taken output name is: never through a
// link, never waiting for the other end of a named pipe, and kept only when
// it is a regular file of the effective user (close-on-exec, blocking). -1
// with errno otherwise: ELOOP for a symbolic link, EEXIST for anything else
// that has the name, ENOENT when nothing has it.
int LOpenOwnFileForReading(const char* path);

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
