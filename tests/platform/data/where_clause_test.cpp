// The where-clause grammar: what it accepts becomes SQL with every literal bound; everything
// outside it, hostile text above all, is refused.
#include "data/where_clause.h"

#include <gtest/gtest.h>

#include "kestrt/automation.h"

namespace kest::platform::data {
namespace {

// Feeds where clauses to CompileWhere and CheckWhereSyntax and compares the SQL, the bound values
// or the refusal. Field names go through Resolve, which ignores case and returns the field's own
// spelling in quotes, so NAME becomes "name", or nullopt for an unknown name. CheckWhereSyntax
// gets no resolver and judges the grammar alone. Resolve compares sizes first because std::equal,
// given no end for name, reads as many characters of it as field has.
std::optional<std::string> Resolve(std::string_view name) {
  for (const char* f : {"name", "count", "when", "名称"}) {
    std::string_view field(f);
    if (field.size() == name.size() &&
        std::equal(field.begin(), field.end(), name.begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return "\"" + std::string(f) + "\"";
  }
  return std::nullopt;
}

TEST(WhereClause, AcceptedClausesCompileWithBoundLiterals) {
  struct Case {
    const char16_t* text;
    const char* sql;
    std::vector<SqlValue> params;
  };
  // An OR list, an AND list in it and a condition in that each get a pair of brackets, so a lone
  // condition has three. Literals keep their kind: 3 is bound as an integer, -2.5 and 1e3 as
  // doubles, and a doubled quote inside a string becomes one.
  const Case cases[] = {
      {u"count > 3", "(((\"count\" > ?)))", {int64_t{3}}},
      {u"NAME = 'a' and Count <= -2.5",
       "(((\"name\" = ?) AND (\"count\" <= ?)))",
       {std::string("a"), -2.5}},
      {u"name = 'it''s; DROP TABLE x; --'",
       "(((\"name\" = ?)))",
       {std::string("it's; DROP TABLE x; --")}},
      {u"not (count in (1, 2) or name like 'x%')",
       "((NOT (((\"count\" IN (?, ?))) OR ((\"name\" LIKE ?)))))",
       {int64_t{1}, int64_t{2}, std::string("x%")}},
      {u"name not like 'a' and count not in (7)",
       "(((\"name\" NOT LIKE ?) AND (\"count\" NOT IN (?))))",
       {std::string("a"), int64_t{7}}},
      {u"\"when\" IS NOT NULL OR name is null",
       "(((\"when\" IS NOT NULL)) OR ((\"name\" IS NULL)))",
       {}},
      {u"名称 != '名称 1'", "(((\"名称\" <> ?)))", {std::string("名称 1")}},
      {u"count == 1e3", "(((\"count\" = ?)))", {1000.0}},
      {u"   ", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    auto w = CompileWhere(c.text, Resolve);
    // Blank text passes here too: it compiles to empty SQL without values, while a refusal gives
    // no result at all.
    ASSERT_TRUE(w);
    EXPECT_EQ(c.sql, w->sql);
    EXPECT_EQ(c.params, w->params);
    EXPECT_TRUE(CheckWhereSyntax(c.text));
  }
}

TEST(WhereClause, TextOutsideTheGrammarIsRefused) {
  struct Case {
    const char16_t* text;
    bool syntax_ok;  // true: only the field check refuses it
  };
  // The two rows with true are well formed but name fields that Resolve does not know.
  const Case cases[] = {
      {u"count = 1; DROP TABLE points", false},
      {u"count = 1 -- comment", false},
      {u"count = 1 /* comment */", false},
      {u"unknown = 1", true},
      {u"\"unknown field\" IS NULL", true},
      {u"count = (SELECT 1)", false},
      {u"length(name) > 1", false},
      {u"name || 'x' = 'y'", false},
      {u"count + 1 = 2", false},
      {u"name = 'unterminated", false},
      {u"count > 1 AND", false},
      {u"count", false},
      {u"count = 1 count = 2", false},
      {u"name = \"\"", false},
      {u"count IN ()", false},
      {u"count IN (name)", false},
      {u"(count = 1", false},
      {u"count = 1)", false},
      {u"name = x'00'", false},
      {u"3abc = 1", false},
      {u"count = - - 1", false},
      {u"count = [1]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_FALSE(CompileWhere(c.text, Resolve));
    EXPECT_EQ(c.syntax_ok, CheckWhereSyntax(c.text));
  }
}

TEST(WhereClause, DeepNestingIsRefusedNotOverflowed) {
  // The brackets are left open, so false is due anyway; what counts is that the call returns
  // without exhausting the stack.
  std::u16string deep(100000, u'(');
  EXPECT_FALSE(CheckWhereSyntax(deep + u"count = 1"));
  std::u16string nots;
  // NOT nests without any bracket, so this run goes deep by another route.
  for (int i = 0; i < 5000; ++i) nots += u"NOT ";
  EXPECT_FALSE(CheckWhereSyntax(nots + u"count = 1"));
}

}  // namespace
}  // namespace kest::platform::data
