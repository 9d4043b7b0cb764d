// Attribute conditions from the host ("name = 'x' AND count > 3") in a small grammar of our own,
// compiled to SQL in which every literal is a bound parameter and every field a quoted column of
// the class. Nothing of the text reaches SQL unparsed:
//
//   condition  := or
//   or         := and { OR and }
//   and        := unary { AND unary }
//   unary      := NOT unary | '(' or ')' | predicate
//   predicate  := operand ( compare operand | [NOT] LIKE operand
//                         | [NOT] IN '(' literal { ',' literal } ')' | IS [NOT] NULL )
//   compare    := '=' | '==' | '<>' | '!=' | '<' | '<=' | '>' | '>='
//   operand    := field | literal
//   literal    := number | '-' number | 'string'        (a quote inside a string is doubled)
//   field      := name | "quoted name"
//
// Keywords are case-insensitive. Anything else (a semicolon, a comment, an operator or function
// outside the grammar, an unknown field) is refused, and so is a clause nested deeper than 12
// levels or longer than 200 predicates or 8000 literals, which SQLite might not run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/sqlite_db.h"

namespace kest::platform::data {

struct CompiledWhere {
  std::string sql;               // a parenthesised boolean expression with '?' placeholders
  std::vector<SqlValue> params;  // the values of the placeholders, in order
};

// Maps a field name (UTF-8, as written) to its SQL column expression; nothing for a name that is
// not a field of the class.
using FieldResolver = std::function<std::optional<std::string>(std::string_view name)>;

// True when text is empty or only white space: no condition.
bool IsBlankWhere(std::u16string_view text);

// Checks the grammar only (the fields are not known yet).
bool CheckWhereSyntax(std::u16string_view text);

// Compiles text against the fields; nothing when the text is refused. A blank text compiles to
// an empty sql string.
std::optional<CompiledWhere> CompileWhere(std::u16string_view text, const FieldResolver& fields);

}  // namespace kest::platform::data
