// SpatialFilter: a where clause and a geometry; a search selects the features that meet both.
#pragma once

#include "core/platform_object.h"
#include "data/query_filter.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

class CSpatialFilter : public ISpatialFilter, public CPlatformObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CSpatialFilter)
  KEST_INTERFACE(ISpatialFilter)
  KEST_INTERFACE_AS(IQueryFilter, ISpatialFilter)
  KEST_END_INTERFACE_MAP()

  [[nodiscard]] HRESULT get_WhereClause(BSTR* clause) override { return where_.Get(clause); }
  [[nodiscard]] HRESULT put_WhereClause(BSTR clause) override { return where_.Put(clause); }
  [[nodiscard]] HRESULT get_Geometry(IGeometry** geometry) override;
  [[nodiscard]] HRESULT put_Geometry(IGeometry* geometry) override;

 private:
  WhereClauseText where_;
  kest::ComPtr<IGeometry> geometry_;
};

}  // namespace kest::platform::data
