#include "support/platform_fixture.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "kestrt/creation.h"
#include "kestrt/registry.h"

namespace kest::test {
namespace {

// A test program started without KEST_REGISTRY must not register into the user's own store.
HRESULT EnsureOwnRegistry() {
  const char* current = getenv("KEST_REGISTRY");
  if (current && *current) return S_OK;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return E_FAIL;
  const std::filesystem::path dir(KEST_TEST_REGISTRY_DIR);
  std::filesystem::create_directories(dir, error);
  if (error) return E_FAIL;
  const std::string file = (dir / program.filename()).string();
  return setenv("KEST_REGISTRY", file.c_str(), 1) == 0 ? S_OK : E_FAIL;
}

// The key under which the store keeps which build of the platform library it holds.
constexpr char kStampKey[] = "KestTest\\PlatformLibrary";

// The path, size and modification time of the library file, in one text.
bool LibraryStamp(const char* path, std::string* stamp) {
  struct stat st {};
  if (::stat(path, &st) != 0) return false;
  *stamp = std::string(path) + "|" + std::to_string(st.st_size) + "|" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  return true;
}

// True when the store already holds the classes of this very build of the library.
bool AlreadyRegistered(const std::string& stamp) {
  std::string held;
  return SUCCEEDED(kest::registry::GetValue(kStampKey, "", &held)) && held == stamp;
}

HRESULT RegisterPlatformLibrary() {
#ifndef KEST_PLATFORM_LIBRARY
  return CO_E_DLLNOTFOUND;
#else
  HRESULT hr = EnsureOwnRegistry();
  if (FAILED(hr)) return hr;
  // Kept loaded for the life of the process, as the runtime keeps the libraries it loads.
  void* library = dlopen(KEST_PLATFORM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!library) return CO_E_DLLNOTFOUND;
  auto registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(library, "DllRegisterServer"));
  if (!registerServer) return CO_E_ERRORINDLL;
  std::string stamp;
  if (!LibraryStamp(KEST_PLATFORM_LIBRARY, &stamp)) return CO_E_DLLNOTFOUND;
  if (AlreadyRegistered(stamp)) return S_OK;
  hr = registerServer();
  if (FAILED(hr)) return hr;
  return kest::registry::SetValue(kStampKey, "", stamp);
#endif
}

}  // namespace

HRESULT UsePlatform() {
  static const HRESULT result = RegisterPlatformLibrary();
  return result;
}

}  // namespace kest::test
