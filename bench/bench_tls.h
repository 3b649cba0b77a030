// What the network benchmarks share: shell commands with their output, and
// a test authority with a localhost certificate signed by it.
#pragma once

#include <cstdio>
#include <string>

namespace movra_bench {

inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// ca.pem (the authority) and localhost.pem/.key (name localhost) in folder,
// then head -c <megabytes>M of random bytes as big.bin.
inline bool MakeCertificatesAndData(const std::string& folder, int megabytes) {
  return RunCommand("cd " + folder +
                    " && k='-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes'"
                    " && openssl req -x509 $k -keyout ca.key -out ca.pem -subj /CN=BenchCA -days 2"
                    "    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null"
                    " && openssl req $k -keyout localhost.key -out localhost.csr -subj /CN=localhost 2>/dev/null"
                    " && printf 'subjectAltName=DNS:localhost\\n' > localhost.ext"
                    " && openssl x509 -req -in localhost.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
                    "    -extfile localhost.ext -out localhost.pem 2>/dev/null"
                    " && head -c " +
                    std::to_string(megabytes) + "M /dev/urandom > big.bin && echo made") == "made\n";
}

}  // namespace movra_bench
