// Components on demand: codecs, tools and libraries found by component
// name, fetched from the maker's component server when missing and
// unpacked into the per-user components folder (codecs/audio's
// LComponentGetFolder, mode 0700).
//
// A download is trusted only through the component's version document,
// fetched over HTTPS from the update server: "version=<number>" and
// "sha256=<64 hex digits>". The archive goes to a private temporary file,
// its digest must match before it is unpacked (LUnzipFile refuses entries
// that would leave the folder), it is unpacked into a private temporary
// folder and the component is renamed into place, so a cut or altered
// download installs nothing. Nothing is made group- or world-writable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/services/server_documents.h"

class LProcessInterface;

// The lock name that serialises installs across processes.
inline constexpr const char* kLComponentInstallLockName = "com.kovsoftware.LProcessDownloadAndInstallComponent";

// The components folder, created (0700) when missing; false when it cannot
// be had.
bool LComponentsFolderGet(std::string& path);
// Fills the component's path (the would-be path when absent) and answers
// whether it is present. Never downloads. "infozip..." names answer
// /usr/bin/unzip, "ffmpeg..." names the system FFmpeg library the binding
// loads; others follow the components folder's table and then
// LComponentGetPath's program map.
bool LComponentFindPath(const char* name, std::string& path);
// Present at once, or installed under the install lock; true only when the
// component is present afterwards.
bool LComponentGetPathInstallOnDemand(LProcessInterface& job, const char* name, std::string& path);
// Makes LComponentGetPathInstallOnDemand the codecs' installer of missing
// components (LComponentGetPathOrInstall).
void LComponentsInstallHooks();
// Under the install lock: 0 present, 1 cancelled, 2 failed.
int LComponentInstallLocked(LProcessInterface& job, const char* name);
// 0 installed or already present, 1 cancelled, 2 failed (the job's error is
// "Error downloading component %s", then what failed on each host tried,
// a line each).
int LComponentDownloadAndInstall(LProcessInterface& job, const char* name);
// The maker's archives (components, related programs) over HTTPS into
// destination, at most maxBytes, the connection and the header block held
// to the floor below and the body to the stall rule with the window below
// (LHttpLimits): 0, 1 cancelled, 2 with why in failure (naming the host).
// The job hears no error text.
int LComponentDownloadArchive(LProcessInterface& job, const std::string& url, const char* destination,
                              uint64_t maxBytes, std::string& failure);
// The transfer rule's floor for those downloads: kLHttpTransferFloorMs, or
// what a test set (0 restores it).
void LComponentsSetTransferFloorMs(int ms);
// The stall rule's window for those downloads: kLHttpStallWindowMs, or
// what a test set (0 restores it).
void LComponentsSetStallWindowMs(int ms);
// A version document fetched over HTTPS (25 s per wait) and read: 0 with
// the version and the digest; 1; 2 with why in failure (naming the host:
// the connection's fault, the answer's status, or a document that is not
// valid). The job hears no error text.
int LComponentFetchVersionDocument(LProcessInterface& job, const std::string& url, double* version, std::string& sha256,
                                   std::string& failure);
// text, then each failure on a line of its own.
std::string LComponentFailureText(const char* text, const std::vector<std::string>& failures);
// Unpacks a verified archive for name: into a private folder beside the
// components, then the entry named name (or the archive's stem) renamed
// into place. 0 or 2.
int LComponentInstallZip(const char* name, const char* zipPath);
// Removes group and other write permission (and set-id bits) below the
// components folder.
void LComponentsMakeAccessible();
// The SHA-256 of a file as 64 lower-case hex digits, read block by block;
// empty when unreadable.
std::string LSha256FileHex(const char* path);
