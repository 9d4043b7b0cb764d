// The registry-script processor: runs a script of the classic brace grammar against the registry
// store in one transaction.
//
//   HKCR
//   {
//     Vendor.Thing.1 = s 'Thing Class'
//     {
//       CLSID = s '{...}'
//     }
//     NoRemove CLSID
//     {
//       ForceRemove {...} = s 'Thing Class'
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Both'
//         }
//         'Programmable'
//       }
//     }
//   }
//
// A key is a bare word (running to the next blank) or a quoted string, optionally followed by
// `= s 'default value'` and a braced block of subkeys and named values (`val Name = s 'text'`).
// Quoted strings double a quote to hold one (''). `%NAME%` takes the text of a replacement (names
// compared case-insensitively) and `%%` a percent sign; a replacement's text is taken literally,
// so a quote or brace in it never changes the script's structure.
//
// Registering creates every key and value; a `ForceRemove` key is first removed whole, so it ends
// up exactly as the script says. Unregistering removes the named values the script lists, every
// `ForceRemove` key whole, and every plain key that is left with no subkey and no value beyond
// those the script made; a `NoRemove` key is never removed (its subkeys are still processed).
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>

#include "kestrt/types.h"

namespace kest {

using RegistryReplacement = std::pair<std::string_view, std::string_view>;

// S_OK when the whole script was applied. A syntax error, an unknown replacement or a bad key
// name gives E_INVALIDARG; a store that cannot be read or written gives REGDB_E_READREGDB or
// REGDB_E_WRITEREGDB. On any failure the store is left as it was.
[[nodiscard]] KEST_RT_API HRESULT
RunRegistryScript(std::string_view script, bool registering,
                  std::span<const RegistryReplacement> replacements) noexcept;

// Several scripts (for example one per class of a library) in one transaction: registering
// applies all of them or, on any failure, none (the store is left as it was). Unregistering
// applies every script that parses and returns the first failure (E_INVALIDARG for a script that
// does not parse); only a store that cannot be read or written leaves everything as it was.
[[nodiscard]] KEST_RT_API HRESULT
RunRegistryScripts(std::span<const std::string_view> scripts, bool registering,
                   std::span<const RegistryReplacement> replacements) noexcept;

// The same with the replacements written in place: RunRegistryScript(s, true, {{"MODULE", path}}).
[[nodiscard]] inline HRESULT RunRegistryScript(
    std::string_view script, bool registering,
    std::initializer_list<RegistryReplacement> replacements = {}) noexcept {
  return RunRegistryScript(
      script, registering,
      std::span<const RegistryReplacement>(replacements.begin(), replacements.size()));
}

}  // namespace kest
