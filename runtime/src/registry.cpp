// The in-memory image of the registry store and its file form.
//
// File form: a header line, then one line per key ("K", path), per default value ("D", path,
// value) and per named value ("V", path, name, value), fields separated by tabs, parents before
// children. Key names cannot hold tabs, line breaks or backslashes, so paths are written as they
// are; names and values are escaped.
#include "kestrt/registry.h"

#include <algorithm>
#include <map>

namespace kest::registry {
namespace {

// Holds a tree of keys in memory, each node with an optional default value, named values and child
// nodes, in maps that ignore ASCII case. Paths are split and checked by SplitPath before the tree
// is searched or changed, so one place decides what is malformed or too deep. Serialize walks the
// tree and writes it as text, and Parse rebuilds a tree by replaying those lines through CreateKey
// and SetValue. Missing things are reported as null, nullopt, false or an empty list, while the
// creating and parsing methods return an HRESULT.
constexpr std::string_view kHeader = "kestedit-registry 1";
// Deeper paths are refused, so no walk of the tree can run out of stack (the Windows registry
// stops at the same depth).
constexpr size_t kMaxDepth = 512;

char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Two spellings that differ only in ASCII case compare equal, so "App" and "APP" share one map
// entry; bytes from 0x80 up are compared as they are. The is_transparent tag lets find take a
// string_view without building a std::string first.
struct CaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      auto x = static_cast<unsigned char>(FoldAscii(a[i]));
      auto y = static_cast<unsigned char>(FoldAscii(b[i]));
      if (x != y) return x < y;
    }
    // When one name is a prefix of the other, the shorter sorts first: "ab" comes before "abc".
    return a.size() < b.size();
  }
};

// Splits a path into key names; nullopt when a name is malformed or the path is too deep.
std::optional<std::vector<std::string_view>> SplitPath(std::string_view path) {
  std::vector<std::string_view> names;
  // The empty path names the root and gives an empty list, which is different from the nullopt of
  // a malformed path.
  if (path.empty()) return names;
  size_t start = 0;
  while (true) {
    size_t end = path.find('\\', start);
    std::string_view name = path.substr(start, end == std::string_view::npos ? end : end - start);
    // Empty names are malformed, so a leading, trailing or doubled backslash fails here. The size
    // is tested before the push: 512 names pass and a 513th is refused. The returned views point
    // into path, which must outlive them.
    if (!Hive::ValidKeyName(name) || names.size() >= kMaxDepth) return std::nullopt;
    names.push_back(name);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return names;
}

// Appends to out without clearing it. After escaping, no raw tab or line break is left in the
// text, so Parse can split on those characters first and unescape afterwards; a, tab, b becomes
// the four characters a\tb.
void Escape(std::string_view s, std::string& out) {
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
    }
  }
}

// Reverses Escape and accepts nothing else: an unknown letter after a backslash fails instead of
// being passed through.
std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    // Steps onto the character after the backslash; reaching the end here means the text stops in
    // the middle of an escape.
    if (++i == s.size()) return std::nullopt;
    switch (s[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '0':
        out += '\0';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// Empty fields are kept, so "D", "App" and an empty value still count as three fields. The result
// has at least one element even for an empty line, which lets Parse read fields[0] unchecked.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    size_t end = line.find('\t', start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

}  // namespace

// A node owns its children, so erasing one map entry destroys the whole subtree under it.
struct Hive::Node {
  std::optional<std::string> default_value;
  std::map<std::string, std::string, CaseLess> values;
  std::map<std::string, std::unique_ptr<Node>, CaseLess> children;

  // Returns null both for a malformed path and for a missing key; an empty path returns this node
  // itself.
  const Node* Find(std::string_view path) const {
    auto names = SplitPath(path);
    if (!names) return nullptr;
    const Node* node = this;
    for (auto name : *names) {
      auto it = node->children.find(name);
      if (it == node->children.end()) return nullptr;
      node = it->second.get();
    }
    return node;
  }
  // Shares the const lookup; dropping const from the result is valid because this overload is
  // called on a node that is not const.
  Node* Find(std::string_view path) {
    return const_cast<Node*>(static_cast<const Node*>(this)->Find(path));
  }

  // Walks the tree in order, calling visit(path, node) for every key below the root.
  template <class F>
  void Walk(std::string& path, F& visit) const {
    for (const auto& [name, child] : children) {
      // One path buffer serves the whole walk: at "A", child "B" extends it to "A\B", and the
      // resize to mark brings back "A" for the next sibling. The view passed to visit therefore
      // holds only during that call.
      size_t mark = path.size();
      if (!path.empty()) path += '\\';
      path += name;
      visit(std::string_view(path), *child);
      child->Walk(path, visit);
      path.resize(mark);
    }
  }
};

Hive::Hive() : root_(std::make_unique<Node>()) {}
// Defaulted here, where Node is a complete type, because destroying the tree needs its definition.
Hive::~Hive() = default;
// The moved-from Hive has no root node left; assign to it before calling its other methods.
Hive::Hive(Hive&&) noexcept = default;
Hive& Hive::operator=(Hive&&) noexcept = default;

// The cast to unsigned char matters: where char is signed, a UTF-8 byte such as 0xC3 would be
// negative and fail the test against 0x20.
bool Hive::ValidKeyName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

bool Hive::ValidPath(std::string_view path) {
  return SplitPath(path).has_value();
}

// The empty path gives true, since the root exists without being created.
bool Hive::HasKey(std::string_view path) const {
  return root_->Find(path) != nullptr;
}

// Looking at the root's children is enough, because SetValue refuses to put values on the root.
bool Hive::Empty() const {
  return root_->children.empty();
}

std::optional<std::string> Hive::Value(std::string_view path, std::string_view name) const {
  const Node* node = root_->Find(path);
  if (!node) return std::nullopt;
  // An empty name means the default value, which is stored outside the values map.
  if (name.empty()) return node->default_value;
  auto it = node->values.find(name);
  if (it == node->values.end()) return std::nullopt;
  return it->second;
}

// Lists direct children only, in the map's order. A missing key and a key without children both
// give an empty list, so callers use HasKey to tell them apart.
std::vector<std::string> Hive::Subkeys(std::string_view path) const {
  std::vector<std::string> names;
  if (const Node* node = root_->Find(path))
    for (const auto& entry : node->children) names.push_back(entry.first);
  return names;
}

std::vector<std::pair<std::string, std::string>> Hive::Values(std::string_view path) const {
  std::vector<std::pair<std::string, std::string>> values;
  const Node* node = root_->Find(path);
  if (!node) return values;
  // The default value comes first, under an empty name, matching how Value and SetValue address
  // it.
  if (node->default_value) values.emplace_back(std::string(), *node->default_value);
  for (const auto& [name, value] : node->values) values.emplace_back(name, value);
  return values;
}

// Creates missing parents on the way and succeeds when the key already exists, keeping its first
// spelling. The whole path is checked before the first node is added, so a bad path changes
// nothing.
HRESULT Hive::CreateKey(std::string_view path) {
  auto names = SplitPath(path);
  if (!names) return E_INVALIDARG;
  Node* node = root_.get();
  for (auto name : *names) {
    auto it = node->children.find(name);
    if (it == node->children.end())
      it = node->children.emplace(std::string(name), std::make_unique<Node>()).first;
    node = it->second.get();
  }
  return S_OK;
}

HRESULT Hive::SetValue(std::string_view path, std::string_view name, std::string_view value) {
  if (path.empty()) return E_INVALIDARG;  // the root holds keys only
  HRESULT hr = CreateKey(path);
  if (FAILED(hr)) return hr;
  // Cannot be null, because CreateKey has just succeeded for the same path.
  Node* node = root_->Find(path);
  if (name.empty()) {
    node->default_value = std::string(value);
  } else {
    // Assigning to a found entry keeps the spelling the name was first stored with; only the value
    // changes.
    auto it = node->values.find(name);
    if (it == node->values.end())
      node->values.emplace(std::string(name), std::string(value));
    else
      it->second = std::string(value);
  }
  return S_OK;
}

// Removes the key with everything below it; the root itself cannot be deleted.
bool Hive::DeleteKey(std::string_view path) {
  if (path.empty() || !ValidPath(path)) return false;
  // "A\B" splits into parent "A" and name "B"; a path without a backslash has the empty parent,
  // which Find resolves to the root.
  size_t cut = path.rfind('\\');
  std::string_view parent =
      cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  Node* node = root_->Find(parent);
  if (!node) return false;
  auto it = node->children.find(name);
  if (it == node->children.end()) return false;
  node->children.erase(it);
  return true;
}

bool Hive::DeleteValue(std::string_view path, std::string_view name) {
  Node* node = path.empty() ? nullptr : root_->Find(path);
  if (!node) return false;
  // Clears the default value and reports whether there was one in a single step.
  if (name.empty()) return std::exchange(node->default_value, std::nullopt).has_value();
  auto it = node->values.find(name);
  if (it == node->values.end()) return false;
  node->values.erase(it);
  return true;
}

std::vector<std::string> Hive::Dump() const {
  std::vector<std::string> lines;
  auto line = [&](std::string_view path, std::string_view name, std::string_view value) {
    std::string s = "HKCR\\";
    s += path;
    s += '|';
    Escape(name, s);
    s += '|';
    Escape(value, s);
    lines.push_back(std::move(s));
  };
  auto visit = [&](std::string_view path, const Node& node) {
    // The default value is shown under the name "@".
    if (node.default_value) line(path, "@", *node.default_value);
    for (const auto& [name, value] : node.values) line(path, name, value);
    // A key with neither values nor children still gets a line, such as HKCR\App||. One that has
    // only children gets none, as their paths already show it.
    if (!node.default_value && node.values.empty() && node.children.empty()) line(path, "", "");
  };
  std::string path;
  root_->Walk(path, visit);
  // Sorts whole lines by their bytes, which can differ from the case-blind order of the walk.
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string Hive::Serialize() const {
  std::string out(kHeader);
  out += '\n';
  // A key's own line comes before its values, and the maps fix the order, so an unchanged tree
  // serializes to the same text; Update compares texts to skip needless writes.
  auto visit = [&](std::string_view path, const Node& node) {
    out += "K\t";
    out += path;
    out += '\n';
    if (node.default_value) {
      out += "D\t";
      out += path;
      out += '\t';
      Escape(*node.default_value, out);
      out += '\n';
    }
    for (const auto& [name, value] : node.values) {
      out += "V\t";
      out += path;
      out += '\t';
      Escape(name, out);
      out += '\t';
      Escape(value, out);
      out += '\n';
    }
  };
  std::string path;
  root_->Walk(path, visit);
  return out;
}

HRESULT Hive::Parse(std::string_view text, Hive* out) {
  if (!out) return E_POINTER;
  // Everything is built in a local Hive and moved to *out at the end, so a failed parse leaves
  // *out as it was. Empty text gives an empty store.
  Hive hive;
  if (!text.empty()) {
    size_t end = text.find('\n');
    // Without a newline the whole text is compared, so a bare header is accepted as an empty
    // store.
    if (text.substr(0, end) != kHeader) return E_INVALIDARG;
    while (end != std::string_view::npos && end + 1 < text.size()) {
      size_t start = end + 1;
      end = text.find('\n', start);
      if (end == std::string_view::npos) return E_INVALIDARG;  // every line ends with a newline
      auto fields = SplitFields(text.substr(start, end - start));
      std::string_view kind = fields[0];
      // An empty path must be refused here, since CreateKey would accept it as the root and the
      // line would pass unnoticed.
      if (fields.size() < 2 || fields[1].empty()) return E_INVALIDARG;
      HRESULT hr;
      if (kind == "K" && fields.size() == 2) {
        hr = hive.CreateKey(fields[1]);
      } else if (kind == "D" && fields.size() == 3) {
        auto value = Unescape(fields[2]);
        hr = value ? hive.SetValue(fields[1], "", *value) : E_INVALIDARG;
      } else if (kind == "V" && fields.size() == 4) {
        auto name = Unescape(fields[2]);
        auto value = Unescape(fields[3]);
        // An empty name is refused because SetValue would take it for the default value, which has
        // its own "D" line.
        hr = (name && value && !name->empty()) ? hive.SetValue(fields[1], *name, *value)
                                               : E_INVALIDARG;
      } else {
        hr = E_INVALIDARG;
      }
      if (FAILED(hr)) return hr;
    }
  }
  *out = std::move(hive);
  return S_OK;
}

}  // namespace kest::registry
