#include "helper/service_unit.h"

namespace {

// A path as one quoted word of a unit setting: quotes and backslashes
// escaped, "%" doubled so that it is not taken for a specifier.
std::string Quote(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string LVADHelperServiceUnit(const std::string& program, const std::string& plugInFolder) {
  return "[Unit]\n"
         "Description=Movra virtual audio device helper\n"
         "\n"
         "[Service]\n"
         "ExecStart=" +
         Quote(program) +
         "\n"
         "Restart=on-failure\n"
         // The socket folder, reachable by every user.
         "RuntimeDirectory=movra\n"
         "RuntimeDirectoryMode=0755\n"
         "RuntimeDirectoryPreserve=yes\n"
         // What it installs is read by every user's audio host.
         "UMask=0022\n"
         // The plug-in folder is the only place it writes; a missing one
         // does not stop the service (the installation makes it).
         "ProtectSystem=strict\n"
         "ReadWritePaths=-" +
         Quote(plugInFolder) +
         "\n"
         "ProtectHome=read-only\n"
         "PrivateTmp=yes\n"
         "PrivateDevices=yes\n"
         "PrivateMounts=yes\n"
         "DevicePolicy=closed\n"
         // Its socket is a file: no network, no other address family.
         "PrivateNetwork=yes\n"
         "IPAddressDeny=any\n"
         "RestrictAddressFamilies=AF_UNIX\n"
         "PrivateIPC=yes\n"
         // Root only to read what root owns, write the plug-in folder and
         // signal the audio hosts of other users.
         "NoNewPrivileges=yes\n"
         "CapabilityBoundingSet=CAP_KILL\n"
         "AmbientCapabilities=\n"
         "ProtectKernelTunables=yes\n"
         "ProtectKernelModules=yes\n"
         "ProtectKernelLogs=yes\n"
         "ProtectControlGroups=yes\n"
         "ProtectClock=yes\n"
         "ProtectHostname=yes\n"
         "ProcSubset=pid\n"
         "KeyringMode=private\n"
         "RestrictNamespaces=yes\n"
         "RestrictRealtime=yes\n"
         "RestrictSUIDSGID=yes\n"
         "LockPersonality=yes\n"
         "MemoryDenyWriteExecute=yes\n"
         "SystemCallArchitectures=native\n"
         "SystemCallFilter=@system-service\n"
         "SystemCallFilter=~@privileged @resources\n"
         "SystemCallErrorNumber=EPERM\n"
         "LimitNOFILE=4096\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}
