/*
 * Compiles a UTF-16 condition in two passes: Tokenize cuts the UTF-8 form into a token list closed
 * by a kEnd token, and Compiler walks that list once, appending SQL text and bound values to one
 * CompiledWhere as it goes. The syntax check and the real compilation share this path and differ
 * only in whether a resolver is passed. Failure at any step is a plain false that unwinds the
 * whole descent. Compile then drops the partly written output, so a caller gets either a complete
 * clause or nothing.
 */
#include "data/where_clause.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "kestrt/automation.h"

namespace kest::platform::data {

namespace {

// Counted in UTF-16 units, before the conversion to UTF-8.
constexpr size_t kMaxLength = 64 * 1024;
// Limits well below what SQLite runs: its parser stack takes about three levels for each level
// of nesting here, and its expression depth grows with each term of a chain. A class's clause,
// a layer's and a filter's are joined into one statement, and each stays within these.
constexpr int kMaxDepth = 12;
// Counted over the whole clause, not for each chain or nesting level.
constexpr int kMaxTerms = 200;
constexpr size_t kMaxLiterals = 8000;  // of 32766 bound parameters

enum class Tok {
  kEnd,
  kName,  // bare or quoted field name
  kNumber,
  kString,
  kMinus,
  kLParen,
  kRParen,
  kComma,
  kCompare,  // text holds the SQL operator
  kAnd,
  kOr,
  kNot,
  kLike,
  kIn,
  kIs,
  kNull,
};

// The default token is the end marker. Only names, numbers, strings and comparisons carry text.
struct Token {
  Tok kind = Tok::kEnd;
  std::string text;
};

// Accepting every byte from 0x80 up keeps a multi-byte UTF-8 letter inside one word without
// decoding it.
bool IsNameStart(unsigned char c) {
  return std::isalpha(c) || c == '_' || c >= 0x80;
}
bool IsNameChar(unsigned char c) {
  return std::isalnum(c) || c == '_' || c >= 0x80;
}

// Only word is upper-cased, so kw must already be in capitals.
bool EqualsKeyword(std::string_view word, std::string_view kw) {
  if (word.size() != kw.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(word[i])) != kw[i]) return false;
  return true;
}

// Splits the text into tokens; false for any character outside the grammar.
bool Tokenize(std::string_view s, std::vector<Token>* out) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    Token t;
    if (IsNameStart(c)) {
      size_t j = i;
      while (j < s.size() && IsNameChar(static_cast<unsigned char>(s[j]))) ++j;
      std::string_view word = s.substr(i, j - i);
      i = j;
      static constexpr std::pair<const char*, Tok> kKeywords[] = {
          {"AND", Tok::kAnd}, {"OR", Tok::kOr}, {"NOT", Tok::kNot},  {"LIKE", Tok::kLike},
          {"IN", Tok::kIn},   {"IS", Tok::kIs}, {"NULL", Tok::kNull}};
      // The whole word is compared, so ORDER stays a name although it begins with OR. Quoted words
      // never come through this branch, which lets a field called "in" be written in double
      // quotes.
      t.kind = Tok::kName;
      for (auto [kw, kind] : kKeywords)
        if (EqualsKeyword(word, kw)) t.kind = kind;
      if (t.kind == Tok::kName) t.text = std::string(word);
    } else if (c == '"' || c == '\'') {
      // A quoted name or a string literal; the quote character doubled stands for itself.
      char q = static_cast<char>(c);
      std::string text;
      size_t j = i + 1;
      bool closed = false;
      while (j < s.size()) {
        // Only the enclosing quote character is special: 'O''Brien' yields O'Brien, and a double
        // quote inside a string literal is ordinary text.
        if (s[j] == q) {
          if (j + 1 < s.size() && s[j + 1] == q) {
            text.push_back(q);
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        if (s[j] == '\0') return false;
        text.push_back(s[j++]);
      }
      if (!closed) return false;
      // An empty string literal is a valid value, but an empty field name is refused.
      if (q == '"' && text.empty()) return false;
      t.kind = q == '"' ? Tok::kName : Tok::kString;
      t.text = std::move(text);
      i = j;
    } else if (std::isdigit(c) || (c == '.' && i + 1 < s.size() &&
                                   std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // The sign is a token of its own, so a number starts at a digit or at a point followed by a
      // digit. Both "5." and ".5" pass.
      size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        // An exponent needs at least one digit, so "1e" and "1e+" are refused.
        if (k >= s.size() || !std::isdigit(static_cast<unsigned char>(s[k]))) return false;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
        j = k;
      }
      // A number runs straight into a name ("3abc"): refused.
      if (j < s.size() && IsNameChar(static_cast<unsigned char>(s[j]))) return false;
      t.kind = Tok::kNumber;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else {
      std::string_view rest = s.substr(i);
      auto starts = [&](std::string_view p) { return rest.substr(0, p.size()) == p; };
      // Two-character operators are tried first; otherwise "<=" would split into "<" and "=".
      if (starts("<=") || starts(">=") || starts("<>") || starts("!=") || starts("==")) {
        t.kind = Tok::kCompare;
        t.text = std::string(rest.substr(0, 2));
        if (t.text == "!=") t.text = "<>";
        if (t.text == "==") t.text = "=";
        i += 2;
      } else if (c == '=' || c == '<' || c == '>') {
        t.kind = Tok::kCompare;
        t.text = std::string(1, static_cast<char>(c));
        ++i;
      } else if (c == '(') {
        t.kind = Tok::kLParen;
        ++i;
      } else if (c == ')') {
        t.kind = Tok::kRParen;
        ++i;
      } else if (c == ',') {
        t.kind = Tok::kComma;
        ++i;
      } else if (c == '-') {
        // Two dashes become two minus tokens, which Literal refuses, so they never act as an SQL
        // comment.
        t.kind = Tok::kMinus;
        ++i;
      } else {
        return false;  // ';', '/', '*', '|', '+', '[', '`', ... are not part of the grammar
      }
    }
    out->push_back(std::move(t));
  }
  // The parser peeks without a bounds check and relies on this closing token.
  out->push_back(Token{});
  return true;
}

// Recursive descent over the tokens, writing SQL as it goes. With no resolver, names are only
// checked for form.
class Compiler {
 public:
  Compiler(const std::vector<Token>& toks, const FieldResolver* fields)
      : toks_(toks), fields_(fields) {}

  // Good for one run per object, since pos_ and terms_ are not reset. Tokens left over after a
  // complete condition, as in "a = 1 b", refuse the text.
  bool Run(CompiledWhere* out) {
    out_ = out;
    if (!Or(0)) return false;
    return Peek().kind == Tok::kEnd;
  }

 private:
  const Token& Peek() const { return toks_[pos_]; }
  // Stays on the closing token instead of stepping past it. Accept has no such stop, so it must
  // not be called with kEnd.
  const Token& Take() { return toks_[pos_ < toks_.size() - 1 ? pos_++ : pos_]; }
  bool Accept(Tok k) {
    if (Peek().kind != k) return false;
    ++pos_;
    return true;
  }

  // Each level writes its own parentheses, so the grouping in SQL is the one parsed here. With
  // columns A, B and C, "a = 1 OR b = 2 AND c = 3" becomes "(((A = ?)) OR ((B = ?) AND (C = ?)))".
  bool Or(int depth) {
    if (depth > kMaxDepth) return false;
    out_->sql += "(";
    if (!And(depth)) return false;
    while (Accept(Tok::kOr)) {
      out_->sql += " OR ";
      if (!And(depth)) return false;
    }
    out_->sql += ")";
    return true;
  }

  bool And(int depth) {
    out_->sql += "(";
    if (!Unary(depth)) return false;
    while (Accept(Tok::kAnd)) {
      out_->sql += " AND ";
      if (!Unary(depth)) return false;
    }
    out_->sql += ")";
    return true;
  }

  bool Unary(int depth) {
    // Needed besides the check in Or because a chain of NOTs recurses here without passing through
    // Or. NOTs and parentheses draw on the same limit: depth 12 passes, 13 is refused.
    if (depth > kMaxDepth) return false;
    if (Accept(Tok::kNot)) {
      out_->sql += "NOT ";
      return Unary(depth + 1);
    }
    if (Accept(Tok::kLParen)) {
      // Or writes the SQL parentheses, so none are added here. Parentheses hold a whole condition,
      // never a lone operand: "(a) = 1" is refused.
      if (!Or(depth + 1)) return false;
      return Accept(Tok::kRParen);
    }
    return Predicate();
  }

  bool Predicate() {
    if (++terms_ > kMaxTerms) return false;
    out_->sql += "(";
    // Either side may be a literal, so "3 < count" is accepted.
    if (!Operand()) return false;
    const Token& t = Peek();
    switch (t.kind) {
      case Tok::kCompare: {
        // The operator text comes from the fixed set Tokenize produces, so it can go into the SQL
        // directly.
        out_->sql += " " + Take().text + " ";
        if (!Operand()) return false;
        break;
      }
      case Tok::kNot:
      case Tok::kLike:
      case Tok::kIn: {
        // NOT is optional before LIKE and IN, hence the shared case; NOT followed by anything else
        // is refused below.
        bool negated = Accept(Tok::kNot);
        if (negated) out_->sql += " NOT";
        if (Accept(Tok::kLike)) {
          out_->sql += " LIKE ";
          if (!Operand()) return false;
        } else if (Accept(Tok::kIn)) {
          out_->sql += " IN (";
          if (!Accept(Tok::kLParen)) return false;
          // One literal is required before the loop, so an empty list is refused. Fields are not
          // allowed in the list.
          if (!Literal()) return false;
          while (Accept(Tok::kComma)) {
            out_->sql += ", ";
            if (!Literal()) return false;
          }
          if (!Accept(Tok::kRParen)) return false;
          out_->sql += ")";
        } else {
          return false;
        }
        break;
      }
      case Tok::kIs: {
        Take();
        out_->sql += Accept(Tok::kNot) ? " IS NOT NULL" : " IS NULL";
        if (!Accept(Tok::kNull)) return false;
        break;
      }
      default:
        return false;
    }
    out_->sql += ")";
    return true;
  }

  bool Operand() {
    if (Peek().kind == Tok::kName) {
      const Token& t = Take();
      if (!fields_) {
        // Adds a placeholder without a value, so sql and params do not match after a check without
        // a resolver. CheckWhereSyntax uses only the success of the result.
        out_->sql += "?";  // syntax check only
        return true;
      }
      auto column = (*fields_)(t.text);
      if (!column) return false;
      // Goes into the SQL unchanged, so the resolver must return a finished column expression,
      // quoting included.
      out_->sql += *column;
      return true;
    }
    return Literal();
  }

  bool Literal() {
    // Tested before adding, so exactly kMaxLiterals values fit.
    if (out_->params.size() >= kMaxLiterals) return false;
    bool negative = Accept(Tok::kMinus);
    const Token& t = Peek();
    if (t.kind == Tok::kString && !negative) {
      out_->params.emplace_back(Take().text);
      out_->sql += "?";
      return true;
    }
    if (t.kind != Tok::kNumber) return false;
    // The sign is joined before conversion so that -9223372036854775808, whose digits alone
    // overflow int64_t, is still read as an integer.
    std::string text = (negative ? "-" : "") + Take().text;
    bool integral = text.find_first_of(".eE") == std::string::npos;
    int64_t iv = 0;
    if (integral) {
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), iv);
      if (ec == std::errc() && p == text.data() + text.size()) {
        out_->params.emplace_back(iv);
        out_->sql += "?";
        return true;
      }
    }
    // Reached by numbers with a point or exponent and by integers outside int64_t:
    // 9223372036854775808 is bound as a double.
    char* end = nullptr;
    double dv = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return false;
    // Value and placeholder are added together, which keeps params in the order of the question
    // marks.
    out_->params.emplace_back(dv);
    out_->sql += "?";
    return true;
  }

  // Held by reference, so the token list must outlive the compiler.
  const std::vector<Token>& toks_;
  const FieldResolver* fields_;
  size_t pos_ = 0;
  int terms_ = 0;
  CompiledWhere* out_ = nullptr;
};

std::optional<CompiledWhere> Compile(std::u16string_view text, const FieldResolver* fields) {
  // Blank text succeeds with empty sql, and is tested first, so the length limit does not apply to
  // it.
  if (IsBlankWhere(text)) return CompiledWhere{};
  if (text.size() > kMaxLength) return std::nullopt;
  std::string utf8 = Utf16ToUtf8(text);
  std::vector<Token> toks;
  if (!Tokenize(utf8, &toks)) return std::nullopt;
  CompiledWhere out;
  if (!Compiler(toks, fields).Run(&out)) return std::nullopt;
  return out;
}

}  // namespace

bool IsBlankWhere(std::u16string_view text) {
  // The same four characters that Tokenize skips. A no-break space is not blank: its UTF-8 bytes
  // count as name characters.
  for (char16_t c : text)
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') return false;
  return true;
}

bool CheckWhereSyntax(std::u16string_view text) {
  return Compile(text, nullptr).has_value();
}

std::optional<CompiledWhere> CompileWhere(std::u16string_view text, const FieldResolver& fields) {
  return Compile(text, &fields);
}

}  // namespace kest::platform::data
