// The registry store on disk: where the file lives, reading it, and the locked
// read-modify-write transaction that replaces it atomically.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "kestrt/boundary.h"
#include "kestrt/fault.h"
#include "kestrt/registry.h"

namespace kest::registry {
namespace {

// Closes a descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  // Closes now and reports whether the close succeeded (a write error can surface here).
  bool Close() noexcept {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

const char* NonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

std::string HomeDirectory() {
  if (const char* home = NonEmptyEnv("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return found->pw_dir;
  return std::string();
}

// The directory part of a path ("." when it has none) and the file name.
std::pair<std::string, std::string> SplitFilePath(const std::string& path) {
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) return {".", path};
  return {cut == 0 ? "/" : path.substr(0, cut), path.substr(cut + 1)};
}

bool MakeDirectories(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string prefix = dir.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the whole file; a missing file reads as empty with *exists false.
HRESULT ReadStoreFile(const std::string& path, std::string* text, bool* exists, mode_t* mode) {
  text->clear();
  *exists = false;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? S_OK : REGDB_E_READREGDB;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return REGDB_E_READREGDB;
  *exists = true;
  if (mode) *mode = st.st_mode & 07777;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return REGDB_E_READREGDB;
    if (n == 0) return S_OK;
    text->append(buffer, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

constexpr std::string_view kTempInfix = ".tmp.";
constexpr size_t kTempSuffixLength = 6;  // the XXXXXX of mkostemp

// A writer that died mid-write leaves its temporary file behind; the next writer, holding the
// lock, removes it (only names of exactly our own temporary form are touched).
void RemoveStaleTemporaries(const std::string& dir, const std::string& base) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::string prefix = base + std::string(kTempInfix);
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name.size() != prefix.size() + kTempSuffixLength || name.substr(0, prefix.size()) != prefix)
      continue;
    (void)::unlinkat(::dirfd(d), e->d_name, 0);  // one left behind is tried again next time
  }
  ::closedir(d);
}

// Writes text to a new file beside path, flushes it, renames it over path and flushes the
// directory. On failure the temporary file is removed and path is untouched.
bool ReplaceFile(const std::string& path, const std::string& dir, std::string_view text,
                 mode_t mode) {
  std::string temp = path + std::string(kTempInfix) + std::string(kTempSuffixLength, 'X');
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  bool ok = WriteAll(fd.get(), text) && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
  ok = fd.Close() && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    (void)::unlink(temp.c_str());  // the write failed already; a leftover goes at the next one
    return false;
  }
  // The rename is done; a directory that cannot be flushed does not undo it.
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() >= 0) (void)::fsync(dfd.get());
  return true;
}

}  // namespace

HRESULT StorePath(std::string* path) noexcept {
  if (!path) return E_POINTER;
  return Boundary([&]() -> HRESULT {
    if (const char* file = NonEmptyEnv("KEST_REGISTRY")) {
      *path = file;
      return S_OK;
    }
    const char* data = NonEmptyEnv("XDG_DATA_HOME");
    if (data && data[0] == '/') {  // a relative XDG_DATA_HOME is ignored, as the XDG rules say
      *path = std::string(data) + "/kestedit/registry";
      return S_OK;
    }
    std::string home = HomeDirectory();
    if (home.empty()) return E_FAIL;
    *path = home + "/.local/share/kestedit/registry";
    return S_OK;
  });
}

HRESULT Load(Hive* hive) noexcept {
  if (!hive) return E_POINTER;
  return Boundary([&]() -> HRESULT {
    std::string path;
    HRESULT hr = StorePath(&path);
    if (FAILED(hr)) return hr;
    if (kest::fault::ShouldFail(kReadFaultPoint)) return REGDB_E_READREGDB;
    std::string text;
    bool exists;
    hr = ReadStoreFile(path, &text, &exists, nullptr);
    if (FAILED(hr)) return hr;
    return SUCCEEDED(Hive::Parse(text, hive)) ? S_OK : REGDB_E_READREGDB;
  });
}

HRESULT Update(const std::function<HRESULT(Hive&)>& change) noexcept {
  if (!change) return E_POINTER;
  return Boundary([&]() -> HRESULT {
    std::string path;
    HRESULT hr = StorePath(&path);
    if (FAILED(hr)) return hr;
    auto [dir, base] = SplitFilePath(path);
    if (base.empty() || !MakeDirectories(dir)) return REGDB_E_WRITEREGDB;

    Fd lock(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0) return REGDB_E_WRITEREGDB;
    while (::flock(lock.get(), LOCK_EX) != 0)
      if (errno != EINTR) return REGDB_E_WRITEREGDB;

    std::string old_text;
    bool exists;
    mode_t mode = 0644;
    hr = ReadStoreFile(path, &old_text, &exists, &mode);
    if (FAILED(hr)) return hr;
    Hive hive;
    if (FAILED(Hive::Parse(old_text, &hive))) return REGDB_E_READREGDB;  // never overwrite it

    HRESULT result = change(hive);
    if (FAILED(result)) return result;
    std::string text = hive.Serialize();
    if (exists ? text == old_text : hive.Empty()) return result;

    RemoveStaleTemporaries(dir, base);
    if (!ReplaceFile(path, dir, text, mode)) return REGDB_E_WRITEREGDB;
    return result;  // the lock goes with the descriptor
  });
}

namespace {

// The store as it was last parsed, reused while the file is still the same one. Every write
// replaces the file by rename, so a changed file has a new inode (and size or time); the check is
// made on the very descriptor that is then read, so what is cached is what that file held.
struct Snapshot {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{};
  std::shared_ptr<const Hive> hive;
};

std::mutex snapshot_mutex;
Snapshot snapshot;

bool SameFile(const Snapshot& s, const std::string& path, const struct stat& st) {
  return s.hive && s.path == path && s.dev == st.st_dev && s.ino == st.st_ino &&
         s.size == st.st_size && s.mtime.tv_sec == st.st_mtim.tv_sec &&
         s.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// The parsed store for reading; shared, never changed once made. An unchanged file is known by a
// stat of its path; a changed one is opened, and the check is made again on the very descriptor
// that is then read, so what is cached is what that file held.
HRESULT LoadSharedStore(std::shared_ptr<const Hive>* out) {
  std::string path;
  HRESULT hr = StorePath(&path);
  if (FAILED(hr)) return hr;
  struct stat known;
  if (::stat(path.c_str(), &known) == 0) {
    std::lock_guard lock(snapshot_mutex);
    if (SameFile(snapshot, path, known)) {
      *out = snapshot.hive;
      return S_OK;
    }
  }
  if (kest::fault::ShouldFail(kReadFaultPoint)) return REGDB_E_READREGDB;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno != ENOENT) return REGDB_E_READREGDB;
    *out = std::make_shared<const Hive>();
    return S_OK;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return REGDB_E_READREGDB;
  {
    std::lock_guard lock(snapshot_mutex);
    if (SameFile(snapshot, path, st)) {
      *out = snapshot.hive;
      return S_OK;
    }
  }
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return REGDB_E_READREGDB;
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  auto hive = std::make_shared<Hive>();
  if (FAILED(Hive::Parse(text, hive.get()))) return REGDB_E_READREGDB;
  std::lock_guard lock(snapshot_mutex);
  snapshot = Snapshot{path, st.st_dev, st.st_ino, st.st_size, st.st_mtim, hive};
  *out = std::move(hive);
  return S_OK;
}

}  // namespace

HRESULT LoadShared(std::shared_ptr<const Hive>* hive) noexcept {
  if (!hive) return E_POINTER;
  return Boundary([&]() -> HRESULT { return LoadSharedStore(hive); });
}

HRESULT KeyExists(std::string_view path) noexcept {
  return Boundary([&]() -> HRESULT {
    if (!Hive::ValidPath(path)) return E_INVALIDARG;
    std::shared_ptr<const Hive> hive;
    HRESULT hr = LoadSharedStore(&hive);
    if (FAILED(hr)) return hr;
    return hive->HasKey(path) ? S_OK : S_FALSE;
  });
}

HRESULT GetValue(std::string_view path, std::string_view name, std::string* value) noexcept {
  if (!value) return E_POINTER;
  return Boundary([&]() -> HRESULT {
    if (!Hive::ValidPath(path)) return E_INVALIDARG;
    std::shared_ptr<const Hive> hive;
    HRESULT hr = LoadSharedStore(&hive);
    if (FAILED(hr)) return hr;
    auto v = hive->Value(path, name);
    if (!v) return kNotFound;
    *value = std::move(*v);
    return S_OK;
  });
}

HRESULT EnumSubkeys(std::string_view path, std::vector<std::string>* names) noexcept {
  if (!names) return E_POINTER;
  return Boundary([&]() -> HRESULT {
    if (!Hive::ValidPath(path)) return E_INVALIDARG;
    std::shared_ptr<const Hive> hive;
    HRESULT hr = LoadSharedStore(&hive);
    if (FAILED(hr)) return hr;
    if (!hive->HasKey(path)) return kNotFound;
    *names = hive->Subkeys(path);
    return S_OK;
  });
}

HRESULT EnumValues(std::string_view path,
                   std::vector<std::pair<std::string, std::string>>* values) noexcept {
  if (!values) return E_POINTER;
  return Boundary([&]() -> HRESULT {
    if (!Hive::ValidPath(path)) return E_INVALIDARG;
    std::shared_ptr<const Hive> hive;
    HRESULT hr = LoadSharedStore(&hive);
    if (FAILED(hr)) return hr;
    if (!hive->HasKey(path)) return kNotFound;
    *values = hive->Values(path);
    return S_OK;
  });
}

HRESULT CreateKey(std::string_view path) noexcept {
  return Boundary([&]() -> HRESULT {
    if (path.empty() || !Hive::ValidPath(path)) return E_INVALIDARG;
    return Update([&](Hive& hive) { return hive.CreateKey(path); });
  });
}

HRESULT SetValue(std::string_view path, std::string_view name, std::string_view value) noexcept {
  return Boundary([&]() -> HRESULT {
    if (path.empty() || !Hive::ValidPath(path)) return E_INVALIDARG;
    return Update([&](Hive& hive) { return hive.SetValue(path, name, value); });
  });
}

HRESULT DeleteKey(std::string_view path) noexcept {
  return Boundary([&]() -> HRESULT {
    if (path.empty() || !Hive::ValidPath(path)) return E_INVALIDARG;
    return Update([&](Hive& hive) { return hive.DeleteKey(path) ? S_OK : kNotFound; });
  });
}

HRESULT DeleteValue(std::string_view path, std::string_view name) noexcept {
  return Boundary([&]() -> HRESULT {
    if (path.empty() || !Hive::ValidPath(path)) return E_INVALIDARG;
    return Update([&](Hive& hive) { return hive.DeleteValue(path, name) ? S_OK : kNotFound; });
  });
}

HRESULT Dump(std::vector<std::string>* lines) noexcept {
  if (!lines) return E_POINTER;
  return Boundary([&]() -> HRESULT {
    Hive hive;
    HRESULT hr = Load(&hive);
    if (FAILED(hr)) return hr;
    *lines = hive.Dump();
    return S_OK;
  });
}

}  // namespace kest::registry
