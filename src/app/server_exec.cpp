// The server program is looked for only beside the running binary (never on PATH), so the
// program that runs is the one installed with this one.
#include "app/server_exec.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* ServerProgram = "veltrane-serve";

// The folder of the running binary, with its trailing "/"; empty when unknown.
std::string binary_folder(const char* argv0) {
  std::string exe(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
  if (n > 0 && std::size_t(n) < exe.size())
    exe.resize(std::size_t(n));
  else
    exe = argv0 ? argv0 : "";
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

}  // namespace

int exec_server(int argc, char* argv[]) {
  const std::string folder = binary_folder(argc > 0 ? argv[0] : nullptr);
  if (folder.empty()) {
    std::cerr << "Could not start the server: the folder of this program is unknown" << std::endl;
    return 1;
  }
  const std::string path = folder + ServerProgram;
  std::vector<char*> args{const_cast<char*>(path.c_str())};
  for (int i = 2; i < argc; ++i)
    args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(path.c_str(), args.data());
  std::cerr << "Could not start the server " << path << ": " << std::strerror(errno) << std::endl;
  return 1;
}
