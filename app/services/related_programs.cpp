/*
 * Maps product names to web names, folders and codes, and installs another program of the family
 * on demand. A request is turned into the full name, then a download is tried on two hosts in
 * turn: a version document gives the digest, the archive goes to a private file, and only a
 * matching one is unpacked and renamed into the applications folder. Results are 0 for done, 2 for
 * failed and 1, which ends the work without trying elsewhere. The product and optional tables are
 * shared pointers that setters can replace, so lookups use whichever table is current.
 */
#include "app/services/related_programs.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/services/components.h"
#include "app/services/feature_variants.h"
#include "app/services/optional_programs.h"
#include "app/services/service_hosts.h"
#include "app/services/services_common.h"
#include "app/services/web_links.h"
#include "core/diagnostics/log.h"
#include "core/files/file.h"
#include "core/os/archive.h"
#include "core/os/bundle_info.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "core/threads/process_interface.h"
#include "gui/window/message_box.h"
#include "gui/window/shared_routines.h"
#include "net/http_client.h"

namespace {

// A related program's archive is never larger than this; a larger download fails while it arrives.
constexpr uint64_t kArchiveMaxBytes = uint64_t(1) << 30;

// The maker's product family.
constexpr LProductInfo kProducts[] = {
    {"Movra", "Movra", "capture", "mv"},
    {"Vidora", "Vidora Video Editor", "videoeditor", "vd"},
    {"Convra", "Convra Video Converter", "videoconverter", "cv"},
    {"Discra", "Discra Disc Writer", "discwriter", "dw"},
    {"Sondra", "Sondra Audio Editor", "audioeditor", "sa"},
    {"Scribra", "Scribra Transcription Player", "transcription", "st"},
    {"Tunora", "Tunora Music Notation", "notation", "tn"},
    {"Mixora", "Mixora Multitrack Mixer", "mixer", "mx"},
    {"Wavora", "Wavora Audio Converter", "audioconverter", "wv"},
    {"Voxora", "Voxora Voice Recorder", "voicerecorder", "vx"},
    {"Dictora", "Dictora Dictation Recorder", "dictation", "dc"},
    {"Phonra", "Phonra Call Recorder", "callrecorder", "po"},
    {"Podra", "Podra Podcast Maker", "podcast", "pd"},
    {"Beatra", "Beatra Beat Maker", "beatmaker", "ba"},
    {"Tonra", "Tonra Tone Generator", "tonegenerator", "tr"},
    {"Ripora", "Ripora Disc Ripper", "discripper", "rp"},
    {"Pitchra", "Pitchra Speed Changer", "speedchanger", "pt"},
    {"Karora", "Karora Karaoke Maker", "karaoke", "kr"},
    {"Tempra", "Tempra Metronome", "metronome", "tm"},
    {"Invora", "Invora Invoice Maker", "invoice", "iv"},
    {"Stockra", "Stockra Inventory Manager", "inventory", "so"},
    {"Faxora", "Faxora Fax Sender", "fax", "fx"},
    {"Deskra", "Deskra Desk Planner", "planner", "ds"},
    {"Photra", "Photra Photo Editor", "photoeditor", "pr"},
    {"Drawra", "Drawra Drawing Program", "drawing", "da"},
    {"Slidra", "Slidra Slideshow Maker", "slideshow", "si"},
    {"Pixora", "Pixora Image Converter", "imageconverter", "px"},
    {"Zipora", "Zipora Archive Tool", "archive", "zp"},
    {"Backra", "Backra Backup Tool", "backup", "bc"},
    {nullptr, nullptr, nullptr, nullptr},
};

// The first two fields repeat a full and a short name from kProducts, so a row added here needs
// its product there too. This table has no closing row; its length is counted with sizeof.
constexpr LOptionalProgram kOptional[] = {
    {"Vidora Video Editor", "Vidora", "+videoeditor/index", "Edit your recordings: cut, join and add effects."},
    {"Convra Video Converter", "Convra", "+videoconverter/index", "Convert recordings into other video formats."},
    {"Discra Disc Writer", "Discra", "+discwriter/index", "Write recordings onto discs.", true},
    {"Sondra Audio Editor", "Sondra", "+audioeditor/index", "Edit the sound of your recordings."},
};

// Only pointers to the tables are kept, so rows passed to the setters must outlive their use here.
const LProductInfo* g_products = kProducts;
const LOptionalProgram* g_optional = kOptional;
int g_optionalCount = int(sizeof kOptional / sizeof kOptional[0]);

// The walk ends at the row whose shortName is null, so a replacement table needs such a row as
// well. A null name ends it before the first comparison. The match is exact, including letter
// case.
const LProductInfo* FindByShort(const char* name) {
  for (const LProductInfo* p = g_products; name && p->shortName; ++p)
    if (strcmp(p->shortName, name) == 0) return p;
  return nullptr;
}

const LProductInfo* FindByFull(const char* name) {
  for (const LProductInfo* p = g_products; name && p->shortName; ++p)
    if (strcmp(p->fullName, name) == 0) return p;
  return nullptr;
}

// Null gives an empty string. The cast is needed because tolower is undefined for negative char
// values.
std::string Lower(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = char(tolower(static_cast<unsigned char>(c)));
  return out;
}

// A program name becomes one file name: no path, no control characters.
bool IsSafeName(const char* name) {
  // The name is joined to a folder and to ".app", so a slash, "." or ".." would make the path lead
  // somewhere else.
  if (!name || !*name || strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    if (*p < 32 || *p == 127) return false;
  return true;
}

std::string ApplicationsFolder() {
  char folder[260];
  LFile::GetUserApplicationsFolder(folder);
  return folder;
}

// Makes an empty file or folder with a unique hidden name inside folder, or returns an empty
// string on failure. Both kinds are created at once, so the name is taken; the caller has to
// remove them.
std::string MakePrivate(const std::string& folder, bool directory) {
  std::string templ = folder + "/.install-XXXXXX";
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (directory) return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
  const int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return {};
  close(fd);
  return buffer.data();
}

// The maker's programs keep their preferences in the domain named by the
// part of their bundle identifier after "com.kovsoftware.": the installed
// program learns who installed it and with which variants.
void TellInstalledProgram(const char* fullName, const char* referral) {
  char path[260];
  std::string identifier;
  if (!LFile::GetInstalledApplicationExePath(path, (std::string(fullName) + ".app").c_str()) ||
      !LBundleGetIdentifier(path, identifier))
    return;
  static constexpr char kPrefix[] = "com.kovsoftware.";
  const size_t at = identifier.find(kPrefix);
  // A bundle without the prefix is not one of these programs, and nothing is written for it.
  if (at == std::string::npos) return;
  // sizeof counts the prefix's closing null, hence the - 1: the domain starts right after the
  // final dot.
  const std::string domain = identifier.substr(at + sizeof kPrefix - 1);
  // A failed write is only logged, since the program is already installed by then.
  if (!LOtherProgramUserSettingSetString(domain.c_str(), "Software", "InstalledBy", referral))
    LLogWrite("Could not store the installing program in the preferences of ", fullName);
  std::string variants;
  LSplitTestGetString(variants);
  if (!variants.empty() &&
      !LOtherProgramUserSettingSetString(domain.c_str(), "Software", "InstallerSVar", variants.c_str()))
    LLogWrite("Could not store the installer's variants in the preferences of ", fullName);
}

}  // namespace

void LProductTableSet(const LProductInfo* rows) { g_products = rows ? rows : kProducts; }

// An unknown name comes back unchanged, so a full name such as "Vidora Video Editor" may be passed
// too and null stays null. The pointer belongs to the table or to the caller.
const char* LProductTableGetWebName(const char* shortName) {
  const LProductInfo* p = FindByShort(shortName);
  return p ? p->fullName : shortName;
}

std::string LProductTableGetWebFolder(const char* fullName) {
  const LProductInfo* p = FindByFull(fullName);
  return p ? std::string(p->webFolder) : Lower(fullName);
}

// Takes the full name, not the short one: "Vidora Video Editor" gives "vd". An unknown name is its
// own code in lower case, as with the folder.
std::string LProductTableGetCode(const char* fullName) {
  const LProductInfo* p = FindByFull(fullName);
  return p ? std::string(p->code) : Lower(fullName);
}

// Null rows bring back the built-in table, and count is then ignored so that pointer and length
// stay in step.
void LOptionalProgramsSet(const LOptionalProgram* rows, int count) {
  g_optional = rows ? rows : kOptional;
  g_optionalCount = rows ? count : int(sizeof kOptional / sizeof kOptional[0]);
}

int LOptionalProgramCount() { return g_optionalCount; }

// index goes straight into the array, so it must lie from 0 to LOptionalProgramCount() - 1.
const LOptionalProgram& LOptionalProgramAt(int index) { return g_optional[index]; }

bool LRelatedProgramsCanDownload() {
  // The update server is needed in every case because the digest comes from there; the archive can
  // come from either web host.
  return LServiceHostIsSet(LServiceHost::Update) &&
         (LServiceHostIsSet(LServiceHost::CompanyWeb) || LServiceHostIsSet(LServiceHost::MainWeb));
}

bool IsRelatedProgramInstalled(const char* productName) {
  // Maps the name first, so short and full names both work; the bundle on disk carries the full
  // name.
  const char* name = LProductTableGetWebName(productName);
  if (!IsSafeName(name)) return false;
  char path[260];
  return LFile::GetInstalledApplicationExePath(path, (std::string(name) + ".app").c_str());
}

// Installs fullName from one host. Each failure adds its reason to failures, or to a local list
// when the caller passes null, and gives 2. The private file and folder are made inside the
// applications folder so that the last rename stays on one file system.
int LRelatedProgramDownloadInstaller(LProcessInterface& job, bool companyHost, const char* fullName,
                                     std::vector<std::string>* failures) {
  std::vector<std::string> kept;
  std::vector<std::string>& said = failures ? *failures : kept;
  auto failed = [&](const std::string& why) {
    said.push_back(why);
    return 2;
  };
  if (!IsSafeName(fullName)) return failed("the program's name cannot name a file");
  const std::string stem = LProductTableGetCode(fullName);
  const std::string folderName = LProductTableGetWebFolder(fullName);
  // For "Vidora Video Editor" the archive is "vdmaci.zip" and the version document
  // "/versions/related/vd_mac.txt".
  const std::string archiveName = Lower((stem + "maci.zip").c_str());
  const std::string applications = ApplicationsFolder();
  if (!LFolderExists(applications.c_str()) && !LFile::CreateFolderTree(applications.c_str()))
    return failed("the folder " + applications + " could not be made");
  // The digest comes from the update server's version document.
  std::string failure;
  const std::string versionUrl =
      LServiceUrl(LServiceHost::Update, ("/versions/related/" + stem + "_mac.txt").c_str(), failure);
  if (versionUrl.empty()) return failed(failure);
  double version = 0;
  std::string sha256;
  int r = LComponentFetchVersionDocument(job, versionUrl, &version, sha256, failure);
  // Result 1 is passed on without a reason added, as it is not counted as a failure.
  if (r != 0) return r == 2 ? failed(failure) : r;
  const std::string archive = MakePrivate(applications, false);
  if (archive.empty()) return failed("no file for the download could be made in " + applications);
  const LServiceHost host = companyHost ? LServiceHost::CompanyWeb : LServiceHost::MainWeb;
  r = 2;
  // Two places are tried on the same host, for example "/components/vdmaci.zip" and then
  // "/videoeditor/vdmaci.zip". Only result 2 leads to the second one.
  for (const std::string& path : {"/components/" + archiveName, "/" + folderName + "/" + archiveName}) {
    const std::string url = LServiceUrl(host, path.c_str(), failure);
    r = url.empty() ? 2 : LComponentDownloadArchive(job, url, archive.c_str(), kArchiveMaxBytes, failure);
    if (r != 2) break;
    failed(failure);
    // Without an address for this host the second path would fail the same way, so its reason is
    // not added twice.
    if (url.empty()) break;
  }
  // The digest is compared before anything is unpacked; a mismatch turns the result into 2 and so
  // skips the whole unpacking step.
  if (r == 0 && LSha256FileHex(archive.c_str()) != sha256)
    r = failed(LServiceHostGet(host) + ": the archive does not match its version document");
  if (r == 0) {
    const std::string work = MakePrivate(applications, true);
    // The result counts as failed until the rename succeeds, so each way out of the steps below is
    // covered by one message.
    r = 2;
    if (!work.empty()) {
      const std::string bundle = std::string(fullName) + ".app";
      const std::string entry = work + "/" + bundle;
      struct stat st;
      // The archive must hold "<fullName>.app" at its top level. lstat does not follow links, so a
      // symbolic link under that name is refused and only a real file or folder is moved.
      if (LUnzipFile(archive.c_str(), work.c_str()) && lstat(entry.c_str(), &st) == 0 &&
          (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        const std::string target = applications + "/" + bundle;
        // rename cannot replace a folder that has contents, so the old program goes first, but not
        // before the new one is unpacked and checked.
        if (LFolderExists(target.c_str())) LFile::DeleteFolderTreeAlways(target.c_str());
        if (rename(entry.c_str(), target.c_str()) == 0) r = 0;
      }
      // Removes whatever else the archive held, and the bundle itself if it was not moved.
      LFile::DeleteFolderTreeAlways(work.c_str());
    }
    if (r != 0) failed("the program could not be unpacked into " + applications);
  }
  unlink(archive.c_str());
  return r;
}

int LRelatedProgramInstallOnDemand(LProcessInterface& job, const LRelatedProgramRequest& request) {
  const char* name = LProductTableGetWebName(request.programName);
  job.SetStatus("Download install-on-demand", 0);
  job.SetStatus(name ? name : "", 1);
  if (!IsSafeName(name)) return 2;
  // A program that is already there counts as success: nothing is downloaded, and its preferences
  // are not touched.
  if (IsRelatedProgramInstalled(request.programName)) return 0;
  // What went wrong on each host tried, said after the error's text.
  std::vector<std::string> failures;
  int r = LRelatedProgramDownloadInstaller(job, true, name, &failures);
  if (r == 1) return 1;
  // The second host repeats the whole procedure, version document included. The reasons from both
  // hosts gather in one list, which is shown only if the second fails as well.
  if (r != 0) r = LRelatedProgramDownloadInstaller(job, false, name, &failures);
  if (r == 1) return 1;
  if (r != 0) {
    job.SetError(LComponentFailureText("Download failed, please check your internet connection and try again", failures)
                     .c_str());
    return 2;
  }
  if (request.referral && *request.referral) TellInstalledProgram(name, request.referral);
  return 0;
}

int InstallRelatedFromCommandLine(const char* maskText) {
  // The mask is hexadecimal, with or without 0x: "1f" gives 31. Null or text that does not start
  // with a hexadecimal number gives 0, which installs nothing and returns 0.
  const unsigned long mask = maskText ? strtoul(maskText, nullptr, 16) : 0;
  return mask ? InstallRelatedPrograms(uint32_t(mask), nullptr) : 0;
}

namespace {

int ToolkitInstaller(LProcessInterface& job, const LRelatedProgramRequest& request) {
  return LRelatedProgramInstallOnDemand(job, request);
}

const char* ToolkitNameMapper(const char* programName) { return LProductTableGetWebName(programName); }

}  // namespace

// Hands the installer and the name mapping over as function pointers, so the code that calls them
// needs no direct reference to this one.
void LRelatedProgramsInstallHooks() {
  LRelatedProgramSetInstaller(ToolkitInstaller);
  LRelatedProgramSetNameMapper(ToolkitNameMapper);
}
