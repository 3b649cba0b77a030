/*
 * Reads yes/no mail settings and translates between the entries of the host box and the host that
 * is stored. LEmailHostFromBoxText takes the host out of an entry's brackets, and
 * LSmtpPresetIndexOfHost puts the brackets back to find the entry, so both rely on the "Label
 * [host]" form of the table. Flags are read from the settings at each query and nothing is cached
 * here.
 */
#include "net/email_settings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/settings/settings.h"

namespace {

// Positions matter: index 0 is the header, which the lookups skip, and the empty text has to stay
// at index 10 to agree with kLSmtpPresetSeparator. Adding or removing a popular entry means
// changing that constant too.
const char* const kPresets[] = {
    "--Most Popular--",
    "Gmail [smtp.gmail.com]",
    "Hotmail and Live [smtp.live.com]",
    "Outlook [smtp-mail.outlook.com]",
    "Office 365 [smtp.office365.com]",
    "Yahoo Mail [smtp.mail.yahoo.com]",
    "AOL [smtp.aol.com]",
    "AT&T [smtp.mail.att.net]",
    "Comcast [smtp.comcast.net]",
    "Verizon [smtp.verizon.net]",
    "",
    "1&1 [smtp.1and1.com]",
    "AOL [smtp.aol.com]",
    "AT&T [smtp.mail.att.net]",
    "Arcor [mail.arcor.de]",
    "BT Connect [smtp.btconnect.com:25]",
    "BT Internet [mail.btinternet.com:25]",
    "BT Openworld [mail.btopenworld.com:25]",
    "Comcast [smtp.comcast.net]",
    "Cox [smtp.cox.net]",
    "EarthLink [smtpauth.earthlink.net]",
    "Fastmail [smtp.fastmail.com]",
    "Free [smtp.free.fr]",
    "Freenet [mx.freenet.de]",
    "GMX [mail.gmx.com]",
    "Gmail [smtp.gmail.com]",
    "Hotmail and Live [smtp.live.com]",
    "iCloud [smtp.mail.me.com]",
    "Laposte [smtp.laposte.net]",
    "Libero [smtp.libero.it]",
    "Mail.com [smtp.mail.com]",
    "Mail.ru [smtp.mail.ru]",
    "Naver [smtp.naver.com]",
    "NetEase 126 [smtp.126.com]",
    "NetEase 163 [smtp.163.com]",
    "O2 [smtp.o2.co.uk:25]",
    "O2 Online [mail.o2online.de:25]",
    "Office 365 [smtp.office365.com]",
    "Orange [smtp.orange.fr]",
    "Outlook [smtp-mail.outlook.com]",
    "Posteo [posteo.de]",
    "ProtonMail Bridge [127.0.0.1]",
    "QQ [smtp.qq.com]",
    "Rambler [smtp.rambler.ru]",
    "Rediffmail [smtp.rediffmail.com]",
    "SFR [smtp.sfr.fr]",
    "Shaw [mail.shaw.ca]",
    "Sina [smtp.sina.com:25]",
    "T-Online [securesmtp.t-online.de]",
    "Telstra BigPond [mail.bigpond.com]",
    "Tiscali [smtp.tiscali.it]",
    "Verizon [smtp.verizon.net]",
    "Virgin Media [smtp.virginmedia.com]",
    "Web.de [smtp.web.de]",
    "Yahoo Mail [smtp.mail.yahoo.com]",
    "Yandex [smtp.yandex.com]",
    "Zoho [smtp.zoho.com]",
};

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

bool LEmailFlagIsSet(const char* key, bool emptyIsYes) {
  char value[260];
  _LUserSettingGetString(kLEmailSection, key, "", value);
  if (!value[0]) return emptyIsYes;
  // Only the first character decides, so "0" and "01" are off while "no" and "false" are on.
  return value[0] != '0';
}

bool LGetDefaultMailAccount(char* host, char* account) {
  host[0] = 0;
  account[0] = 0;
  return false;
}

void EnsureEmailDefaults() {
  if (LEmailFlagIsSet("DefaultsSet")) return;
  // The flag is stored before the account is looked up. When storing fails nothing else is
  // written, and the next call tries again because the flag is still unset.
  if (!LUserSettingSetString(kLEmailSection, "DefaultsSet", "1")) return;
  char host[260], account[260];
  if (LGetDefaultMailAccount(host, account)) {
    (void)LUserSettingSetString(kLEmailSection, "MailSMTPHost", host);
    (void)LUserSettingSetString(kLEmailSection, "ReplyToEmail", account);
  }
}

const char* const* LSmtpHostPresets(uint64_t* count) {
  *count = sizeof kPresets / sizeof kPresets[0];
  return kPresets;
}

void LEmailHostFromBoxText(char* out, const char* text, int64_t selected) {
  out[0] = 0;
  const std::string t = Trimmed(text);
  if (t.empty() || selected == 0) return;
  std::string host = t;
  const size_t open = t.find('[');
  if (open != std::string::npos) {
    // In "Gmail [smtp.gmail.com]" the brackets stand at 6 and 21, so the 14 characters from 7 on
    // are taken. Without a "]" the rest of the text is the host.
    const size_t close = t.find(']', open + 1);
    host = t.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  snprintf(out, 260, "%s", host.substr(0, 259).c_str());
}

int64_t LSmtpPresetIndexOfHost(const char* host) {
  if (!host || !*host) return -1;
  const std::string wanted = std::string("[") + host + "]";
  uint64_t n = 0;
  const char* const* presets = LSmtpHostPresets(&n);
  // The first hit wins, so a host listed twice gives its popular entry: "smtp.gmail.com" gives 1,
  // not 25. The brackets in wanted keep a mere part of a host name from matching.
  for (uint64_t i = 1; i < n; ++i)
    if (strstr(presets[i], wanted.c_str())) return int64_t(i);
  return -1;
}

// "Sina [smtp.sina.com:25]" gives false; an entry without a port gives true, and so does null.
bool LSmtpPresetWantsTls(const char* entry) { return !strstr(entry ? entry : "", ":25"); }
