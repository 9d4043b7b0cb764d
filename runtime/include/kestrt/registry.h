// The registry: a tree of keys under the classes root, each key holding an optional default value
// and named string values. Strings are kept verbatim (UTF-8). Key and value names compare
// case-insensitively (ASCII letters) but keep the spelling they were first created with.
//
// The store lives in one file, named by the environment variable KEST_REGISTRY, else
// $XDG_DATA_HOME/kestedit/registry, else ~/.local/share/kestedit/registry. Every change is one
// transaction: an exclusive lock on "<file>.lock", a fresh read of the file, the change, and a new
// file written beside the old one, flushed and renamed over it. Two processes changing the store
// at once therefore lose neither's keys, and a crash mid-write leaves the old file whole. Readers
// take no lock: they see either the old or the new file.
//
// Paths name a key relative to the classes root, with '\' between key names
// ("CLSID\{...}\InprocServer32"); "" is the root itself. The value name "" is the default value.
// A key name is not empty and holds no '\' and no control character.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrt/types.h"

namespace kest::registry {

// The key or value asked for does not exist (the Windows registry's "file not found").
constexpr HRESULT kNotFound = MakeHResult(0x80070002u);

// One image of the store, read from or written to the file as a whole. Methods may throw
// std::bad_alloc; the store functions below turn that into E_OUTOFMEMORY.
class KEST_RT_API Hive {
 public:
  Hive();
  ~Hive();
  Hive(Hive&&) noexcept;
  Hive& operator=(Hive&&) noexcept;
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  bool HasKey(std::string_view path) const;
  std::optional<std::string> Value(std::string_view path, std::string_view name) const;
  // Names of the direct subkeys, sorted case-insensitively; empty for a missing key.
  std::vector<std::string> Subkeys(std::string_view path) const;
  // The values of a key: the default value first (name ""), then the named values by name.
  std::vector<std::pair<std::string, std::string>> Values(std::string_view path) const;

  // Creates the key and its missing parents. E_INVALIDARG for a malformed path.
  [[nodiscard]] HRESULT CreateKey(std::string_view path);
  // Sets a value, creating the key and its parents.
  [[nodiscard]] HRESULT SetValue(std::string_view path, std::string_view name,
                                 std::string_view value);
  // Removes a key with everything below it; false when it does not exist. The root stays.
  bool DeleteKey(std::string_view path);
  bool DeleteValue(std::string_view path, std::string_view name);
  bool Empty() const;

  // Every value as "HKCR\KEY\PATH|NAME|VALUE" with "@" as the default value's name; a key that
  // holds neither a value nor a subkey appears once as "HKCR\KEY\PATH||". A backslash, tab, line
  // feed, carriage return or zero byte in a name or value is written as \\, \t, \n, \r or \0.
  // Sorted byte by byte.
  std::vector<std::string> Dump() const;

  // The file form, and reading it back: E_INVALIDARG when the text is not a store.
  std::string Serialize() const;
  [[nodiscard]] static HRESULT Parse(std::string_view text, Hive* out);

  // True when path is "" or names a key by well-formed key names.
  static bool ValidPath(std::string_view path);
  static bool ValidKeyName(std::string_view name);

 private:
  struct Node;
  std::unique_ptr<Node> root_;
};

// The file the store lives in, from the environment as above. E_FAIL when no home is known.
[[nodiscard]] KEST_RT_API HRESULT StorePath(std::string* path) noexcept;

// Reads the store; a missing file is an empty store. REGDB_E_READREGDB when the file cannot be
// read or is not a store.
[[nodiscard]] KEST_RT_API HRESULT Load(Hive* hive) noexcept;

// The store as it was last read, shared and never changed: while the file is the same one (same
// inode, size and time) a call costs one stat of it and neither opens nor reads it. A missing file
// is an empty store; REGDB_E_READREGDB as for Load.
[[nodiscard]] KEST_RT_API HRESULT LoadShared(std::shared_ptr<const Hive>* hive) noexcept;

// The fault point (kestrt/fault.h) checked before the store file is opened for reading (Load, and
// a shared read of a changed file; not a transaction's own read), so that a test can tell whether
// a read opened the file: an armed point that fires fails the read with REGDB_E_READREGDB.
inline constexpr char kReadFaultPoint[] = "registry.read";

// One transaction: change runs on a fresh image of the store under the exclusive lock; when it
// succeeds the image is written back (only if it differs) and change's result is returned; when it
// fails nothing is written and its result is returned. REGDB_E_READREGDB or REGDB_E_WRITEREGDB
// when the store cannot be read or written; the file then stays as it was.
[[nodiscard]] KEST_RT_API HRESULT Update(const std::function<HRESULT(Hive&)>& change) noexcept;

// Single reads and changes of the store, each a read or a transaction of its own. Missing keys
// and values give kNotFound; malformed paths E_INVALIDARG.
[[nodiscard]] KEST_RT_API HRESULT KeyExists(std::string_view path) noexcept;  // S_OK or S_FALSE
[[nodiscard]] KEST_RT_API HRESULT GetValue(std::string_view path, std::string_view name,
                                           std::string* value) noexcept;
[[nodiscard]] KEST_RT_API HRESULT EnumSubkeys(std::string_view path,
                                              std::vector<std::string>* names) noexcept;
[[nodiscard]] KEST_RT_API HRESULT EnumValues(
    std::string_view path, std::vector<std::pair<std::string, std::string>>* values) noexcept;
[[nodiscard]] KEST_RT_API HRESULT CreateKey(std::string_view path) noexcept;
[[nodiscard]] KEST_RT_API HRESULT SetValue(std::string_view path, std::string_view name,
                                           std::string_view value) noexcept;
[[nodiscard]] KEST_RT_API HRESULT DeleteKey(std::string_view path) noexcept;
[[nodiscard]] KEST_RT_API HRESULT DeleteValue(std::string_view path,
                                              std::string_view name) noexcept;

// The lines of Hive::Dump for the store as it is now.
[[nodiscard]] KEST_RT_API HRESULT Dump(std::vector<std::string>* lines) noexcept;

}  // namespace kest::registry
