// QueryFilter: an attribute condition for searches. The where-clause text is checked against the
// grammar when it is set; its field names when a class is searched with it.
#pragma once

#include <string>

#include "core/platform_object.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

// The where clause both filter classes keep.
class WhereClauseText {
 public:
  HRESULT Get(BSTR* clause) const;
  HRESULT Put(BSTR clause);

 private:
  std::u16string text_;
};

class CQueryFilter : public IQueryFilter, public CPlatformObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CQueryFilter)
  KEST_INTERFACE(IQueryFilter)
  KEST_END_INTERFACE_MAP()

  [[nodiscard]] HRESULT get_WhereClause(BSTR* clause) override { return where_.Get(clause); }
  [[nodiscard]] HRESULT put_WhereClause(BSTR clause) override { return where_.Put(clause); }

 private:
  WhereClauseText where_;
};

}  // namespace kest::platform::data
