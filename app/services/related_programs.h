// The maker's product table, the optional related programs and their
// installer. A related program is installed as "<full name>.app" in the
// user's Applications folder, from an archive that is verified against the
// SHA-256 of its version document (over HTTPS) before it is unpacked into
// a private folder and moved into place. Disk images do not exist here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LProcessInterface;
struct LRelatedProgramRequest;

struct LProductInfo {
  const char* shortName;
  const char* fullName;
  const char* webFolder;
  const char* code;
};

// The table's rows end with a row whose shortName is null. Tests set their
// own (null restores the built-in one).
void LProductTableSet(const LProductInfo* rows);
const char* LProductTableGetWebName(const char* shortName);
std::string LProductTableGetWebFolder(const char* fullName);
std::string LProductTableGetCode(const char* fullName);

// The optional programs offered at installation, in order.
struct LOptionalProgram {
  const char* displayName;
  const char* productName;  // the product table's short name
  const char* page;         // "+x" on the main web host, else the company web host
  const char* description;
  bool needsAdministrator = false;
};
void LOptionalProgramsSet(const LOptionalProgram* rows, int count);
int LOptionalProgramCount();
const LOptionalProgram& LOptionalProgramAt(int index);

// Whether the related programs can be downloaded at all: the update host
// (their version documents) and a web host (their archives) are set.
bool LRelatedProgramsCanDownload();
// "<web name>.app" is in the user's (or the system's) Applications folder.
bool IsRelatedProgramInstalled(const char* productName);
// Downloads "%smaci.zip" (the lower-cased stem) from the host ("/components/"
// then "/<web folder>/"), verifies it and installs the application. 0
// installed, 1 cancelled, 2 failed. failures (when given) gets what went
// wrong, a line for each step that failed, naming the host.
int LRelatedProgramDownloadInstaller(LProcessInterface& job, bool companyHost, const char* fullName,
                                     std::vector<std::string>* failures = nullptr);
// The install task: 0 done (or already installed), 1 cancelled, 2 failed
// with the job's error "Download failed, please check your internet
// connection and try again", then what failed on each host tried, a line
// each.
int LRelatedProgramInstallOnDemand(LProcessInterface& job, const LRelatedProgramRequest& request);
// "-installrelated <hex mask>": installs the optional programs of the set
// bits, each in a progress dialog; a failure asks once per run whether to
// try again and then opens the program's page. Returns how many installed.
int InstallRelatedFromCommandLine(const char* maskText);
// Hands the installer and the name mapper to the toolkit's run task.
void LRelatedProgramsInstallHooks();
