// kestreg: registers and unregisters component libraries (through their own DllRegisterServer
// and DllUnregisterServer) and shows what the registry store holds.
//
//   kestreg register LIB | unregister LIB | list | dump
//
// Exit status: 0 on success, 1 when the work failed (the result code is printed in hex), 2 for
// bad arguments.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "kestrt/creation.h"
#include "kestrt/registry.h"

namespace {

int Usage() {
  std::fputs(
      "usage: kestreg register LIB\n"
      "       kestreg unregister LIB\n"
      "       kestreg list\n"
      "       kestreg dump\n",
      stderr);
  return 2;
}

int Failed(const std::string& what, HRESULT hr) {
  std::fprintf(stderr, "kestreg: %s: 0x%08X\n", what.c_str(), static_cast<uint32_t>(hr));
  return 1;
}

// Loads the library by its full path (so that it finds and registers that same path through
// dladdr) and calls one of its registration entry points.
int RunServerEntry(const char* lib, bool registering) {
  char full[PATH_MAX];
  if (!realpath(lib, full))
    return Failed(std::string("cannot find ") + lib + " (" + std::strerror(errno) + ")",
                  CO_E_DLLNOTFOUND);
  void* handle = dlopen(full, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return Failed(std::string("cannot load ") + full + " (" + (why ? why : "unknown") + ")",
                  CO_E_DLLNOTFOUND);
  }
  const char* entry = registering ? "DllRegisterServer" : "DllUnregisterServer";
  auto run = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entry));
  if (!run) return Failed(std::string(full) + " has no " + entry, CO_E_ERRORINDLL);
  HRESULT hr = run();
  if (FAILED(hr)) return Failed(std::string(entry) + " of " + full + " failed", hr);
  std::printf("%s %s\n", registering ? "registered" : "unregistered", full);
  return 0;
}

// One line per ProgID (a key of the classes root with a CLSID subkey): ProgID, CLSID, library.
int List() {
  kest::registry::Hive hive;
  HRESULT hr = kest::registry::Load(&hive);
  if (FAILED(hr)) return Failed("cannot read the registry", hr);
  for (const std::string& name : hive.Subkeys("")) {
    auto text = hive.Value(name + "\\CLSID", "");
    auto clsid = text ? kest::ParseGuid(*text) : std::nullopt;
    if (!clsid) continue;
    auto lib = hive.Value("CLSID\\" + kest::FormatGuid(*clsid) + "\\InprocServer32", "");
    std::printf("%s\t%s\t%s\n", name.c_str(), text->c_str(), lib ? lib->c_str() : "-");
  }
  return 0;
}

int Dump() {
  std::vector<std::string> lines;
  HRESULT hr = kest::registry::Dump(&lines);
  if (FAILED(hr)) return Failed("cannot read the registry", hr);
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string_view command = argv[1];
  if ((command == "register" || command == "unregister") && argc == 3)
    return RunServerEntry(argv[2], command == "register");
  if (command == "list" && argc == 2) return List();
  if (command == "dump" && argc == 2) return Dump();
  return Usage();
}
