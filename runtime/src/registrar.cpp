// The registry-script processor: the whole script is read into a tree of keys and values first
// (so a syntax error changes nothing), then applied to the store in one transaction.
#include "kestrt/registrar.h"

#include <optional>
#include <string>
#include <vector>

#include "kestrt/boundary.h"
#include "kestrt/registry.h"

namespace kest {
namespace {

using registry::Hive;

// Nesting deeper than this is refused rather than recursed into.
constexpr int kMaxNesting = 64;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool IsReplacementNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

struct Token {
  enum Kind { kWord, kString, kOpen, kClose, kEnd } kind = kEnd;
  std::string text;
  bool replaced = false;  // text came (partly) from a replacement: never a keyword or brace

  // A keyword or punctuation written in the script itself.
  bool Is(std::string_view word) const {
    return kind == kWord && !replaced && EqualsNoCase(text, word);
  }
  bool IsName() const { return kind == kWord || kind == kString; }
};

class Lexer {
 public:
  Lexer(std::string_view script, std::span<const RegistryReplacement> replacements)
      : s_(script), replacements_(replacements) {}

  // The next token; false on malformed input.
  bool Next(Token* t) {
    if (peeked_) {
      *t = std::move(*peeked_);
      peeked_.reset();
      return true;
    }
    return Read(t);
  }
  bool Peek(const Token** t) {
    if (!peeked_) {
      Token next;
      if (!Read(&next)) return false;
      peeked_ = std::move(next);
    }
    *t = &*peeked_;
    return true;
  }

 private:
  bool Read(Token* t) {
    *t = Token();
    while (pos_ < s_.size() && IsBlank(s_[pos_])) ++pos_;
    if (pos_ == s_.size()) return true;
    if (s_[pos_] == '\'') return ReadQuoted(t);
    size_t start = pos_;
    while (pos_ < s_.size() && !IsBlank(s_[pos_])) ++pos_;
    std::string_view raw = s_.substr(start, pos_ - start);
    if (raw == "{") {
      t->kind = Token::kOpen;
      return true;
    }
    if (raw == "}") {
      t->kind = Token::kClose;
      return true;
    }
    t->kind = Token::kWord;
    for (size_t i = 0; i < raw.size();) {
      if (raw[i] != '%') {
        t->text += raw[i++];
        continue;
      }
      if (!Expand(raw, &i, t)) return false;
    }
    return true;
  }

  bool ReadQuoted(Token* t) {
    t->kind = Token::kString;
    ++pos_;
    while (true) {
      if (pos_ == s_.size()) return false;  // no closing quote
      char c = s_[pos_];
      if (c == '\'') {
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
          t->text += '\'';
          pos_ += 2;
          continue;
        }
        ++pos_;
        return true;
      }
      if (c == '%') {
        size_t end = s_.find('\'', pos_);
        if (end == std::string_view::npos) return false;
        std::string_view rest = s_.substr(pos_, end - pos_);
        size_t i = 0;
        if (!Expand(rest, &i, t)) return false;
        pos_ += i;
        continue;
      }
      t->text += c;
      ++pos_;
    }
  }

  // At text[*i] == '%': appends "%%" as '%' or %NAME% as the replacement's text, taken as it is.
  bool Expand(std::string_view text, size_t* i, Token* t) {
    size_t end = text.find('%', *i + 1);
    if (end == std::string_view::npos) return false;
    std::string_view name = text.substr(*i + 1, end - *i - 1);
    *i = end + 1;
    if (name.empty()) {
      t->text += '%';
      return true;
    }
    for (char c : name)
      if (!IsReplacementNameChar(c)) return false;
    for (const auto& [key, value] : replacements_) {
      if (EqualsNoCase(key, name)) {
        t->text += value;
        t->replaced = true;
        return true;
      }
    }
    return false;
  }

  std::string_view s_;
  size_t pos_ = 0;
  std::span<const RegistryReplacement> replacements_;
  std::optional<Token> peeked_;
};

// One entry of a script block: a key with its default value and block, or a named value.
struct Item {
  enum Flag { kPlain, kNoRemove, kForceRemove };
  bool is_value = false;
  Flag flag = kPlain;
  std::string name;
  std::optional<std::string> text;  // the key's default value, or the named value's text
  std::vector<Item> items;
};

class Parser {
 public:
  explicit Parser(Lexer& lexer) : lexer_(lexer) {}

  // script := { root '{' block '}' }; root is the classes root.
  bool Script(std::vector<Item>* items) {
    while (true) {
      Token t;
      if (!lexer_.Next(&t)) return false;
      if (t.kind == Token::kEnd) return true;
      if (!t.Is("HKCR") && !t.Is("HKEY_CLASSES_ROOT")) return false;
      if (!lexer_.Next(&t) || t.kind != Token::kOpen) return false;
      if (!Block(items, 1)) return false;
    }
  }

 private:
  // The entries up to and including the closing brace.
  bool Block(std::vector<Item>* items, int depth) {
    if (depth > kMaxNesting) return false;
    while (true) {
      Token t;
      if (!lexer_.Next(&t)) return false;
      if (t.kind == Token::kClose) return true;
      Item item;
      if (t.Is("val")) {
        // Named values belong to keys; the classes root holds none.
        if (depth == 1 || !lexer_.Next(&t) || !t.IsName() || t.text.empty()) return false;
        item.is_value = true;
        item.name = std::move(t.text);
        if (!Assignment(&item.text) || !item.text) return false;
        items->push_back(std::move(item));
        continue;
      }
      if (t.Is("NoRemove") || t.Is("ForceRemove")) {
        item.flag = t.Is("NoRemove") ? Item::kNoRemove : Item::kForceRemove;
        if (!lexer_.Next(&t)) return false;
      }
      if (!t.IsName() || t.Is("val") || t.Is("NoRemove") || t.Is("ForceRemove") ||
          !Hive::ValidKeyName(t.text))
        return false;
      item.name = std::move(t.text);
      if (!Assignment(&item.text)) return false;
      const Token* next;
      if (!lexer_.Peek(&next)) return false;
      if (next->kind == Token::kOpen) {
        (void)lexer_.Next(&t);  // the brace just peeked at
        if (!Block(&item.items, depth + 1)) return false;
      }
      items->push_back(std::move(item));
    }
  }

  // An optional "= s 'text'"; only string values are stored.
  bool Assignment(std::optional<std::string>* text) {
    const Token* next;
    if (!lexer_.Peek(&next)) return false;
    if (!next->Is("=")) return true;
    Token t;
    (void)lexer_.Next(&t);  // the "=" just peeked at
    if (!lexer_.Next(&t) || !t.Is("s")) return false;
    if (!lexer_.Next(&t) || t.kind != Token::kString) return false;
    *text = std::move(t.text);
    return true;
  }

  Lexer& lexer_;
};

std::string Join(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "\\" + name;
}

void Register(Hive& hive, const std::string& parent, const Item& item) {
  if (item.is_value) {
    Check(hive.SetValue(parent, item.name, *item.text));
    return;
  }
  std::string path = Join(parent, item.name);
  if (item.flag == Item::kForceRemove) (void)hive.DeleteKey(path);  // none there: as wanted
  Check(hive.CreateKey(path));
  if (item.text) Check(hive.SetValue(path, "", *item.text));
  for (const Item& child : item.items) Register(hive, path, child);
}

// A key or value that is already gone is what unregistering wants: the deletes' answers (false
// for "not there") are not needed.
void Unregister(Hive& hive, const std::string& parent, const Item& item) {
  if (item.is_value) {
    (void)hive.DeleteValue(parent, item.name);
    return;
  }
  std::string path = Join(parent, item.name);
  if (!hive.HasKey(path)) return;
  if (item.flag == Item::kForceRemove) {
    (void)hive.DeleteKey(path);
    return;
  }
  for (const Item& child : item.items) Unregister(hive, path, child);
  if (item.flag == Item::kNoRemove) return;
  // A plain key goes only when nothing but what the script made is left in it: no subkey, no
  // named value (the script's own were removed above), and no default value the script did not
  // give it.
  if (!hive.Subkeys(path).empty()) return;
  auto values = hive.Values(path);
  bool foreign = false;
  for (const auto& [name, value] : values)
    if (!name.empty() || !item.text) foreign = true;
  if (!foreign) (void)hive.DeleteKey(path);
}

}  // namespace

HRESULT RunRegistryScript(std::string_view script, bool registering,
                          std::span<const RegistryReplacement> replacements) noexcept {
  return RunRegistryScripts(std::span(&script, 1), registering, replacements);
}

HRESULT RunRegistryScripts(std::span<const std::string_view> scripts, bool registering,
                           std::span<const RegistryReplacement> replacements) noexcept {
  return Boundary([&]() -> HRESULT {
    // Every script is parsed before the store is touched.
    HRESULT first_failure = S_OK;
    std::vector<Item> items;
    for (std::string_view script : scripts) {
      Lexer lexer(script, replacements);
      Parser parser(lexer);
      std::vector<Item> parsed;
      if (!parser.Script(&parsed)) {
        if (registering) return E_INVALIDARG;
        if (SUCCEEDED(first_failure)) first_failure = E_INVALIDARG;
        continue;
      }
      for (Item& item : parsed) items.push_back(std::move(item));
    }
    const HRESULT hr = registry::Update([&](Hive& hive) -> HRESULT {
      for (const Item& item : items) {
        if (registering)
          Register(hive, std::string(), item);
        else
          Unregister(hive, std::string(), item);
      }
      return S_OK;
    });
    return FAILED(hr) ? hr : first_failure;
  });
}

}  // namespace kest
