// Opening the files the program writes, in folders that other users may
// share (an output folder, the folder of a recording being repaired): a
// symbolic link at the name of an output is never followed, and a temporary
// file beside an output always gets a new, unique name.
#pragma once

#include <string>

// open(2) of path with flags (O_CREAT, O_TRUNC, O_RDWR, O_NONBLOCK, ...;
// O_NOFOLLOW and O_CLOEXEC are added) and mode for a new file. A symbolic
// link at the final name is refused: -1 with errno ELOOP, and neither the
// link nor what it names is touched. A regular file there is opened (and
// truncated with O_TRUNC) as open(2) does. -1 with errno on any failure.
int LOpenOutputFile(const char* path, int flags, unsigned mode);

// Creates a new empty file beside path, named ".<name>.<tag>.XXXXXX" with a
// unique ending (created exclusively: never an existing file, never through
// a link), with mode; temp gets its path. The descriptor is open for reading
// and writing, close-on-exec. -1 with errno on failure, temp then empty.
int LCreateTemporaryBeside(const char* path, const char* tag, unsigned mode, std::string& temp);

// The reason of a failed LOpenOutputFile of path for a message: "it is a
// symbolic link, which is not followed" for a refused link, otherwise the
// system's text of error.
std::string LOutputFileErrorReason(const char* path, int error);

// A name that opens the file of the open descriptor fd again without looking
// up its folder or name ("/proc/self/fd/<fd>"), for a library that takes
// only a file name.
std::string LFileDescriptorPath(int fd);
