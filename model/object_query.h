// ZelXmlObjectQuery: the query object of both storages' object finders
// (IzelObjectQuery, zelxml/object_finder.h). It keeps its scope and its
// program (predicates and the and, or and not that join them, in postfix
// order) and, for each run, resolves every predicate against the classes of
// the scope, then walks the storage's objects once through FinderSource.
//
// A run keeps no state per object: a table of the scope's classes, with the
// attribute each predicate reads in each, and, for EnumIDs, the ids found.
// The walk reads the value records in place (model/query_predicate.h).
//
// Ownership: one counted reference to the storage (owner), which keeps the
// FinderSource alive. Used on the storage's thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "comrt/com_ptr.h"
#include "model/finder_source.h"
#include "model/found_ids.h"
#include "model/query_predicate.h"
#include "server/com_object.h"
#include "zelxml/object_finder.h"

namespace zelxml {

class ZelXmlObjectQuery final : public ComObject<ZelXmlObjectQuery, IzelObjectQuery> {
 public:
  static constexpr InterfaceEntry<ZelXmlObjectQuery> kInterfaces[] = {
      Expose<ZelXmlObjectQuery, IzelObjectQuery>()};

  // The most entries a program may hold: a bound on the work of one
  // object's evaluation and on the stack that holds its partial results.
  static constexpr std::size_t kMaxSteps = 4096;

  ZelXmlObjectQuery() = default;

  // A new query over the scope (clsid null: the whole store), after its
  // classes were read and checked. *query gets one reference. The statuses
  // of CreateQuery (zelxml/object_finder.h).
  static HRESULT Make(IUnknown* owner, FinderSource* source, REFGUID clsid, bool deep,
                      IzelObjectQuery** query);
  // EnumClassObjects' work for both storages: the ids of a query without
  // predicates over the class (deep: and its derived classes). The statuses
  // of EnumClassObjects (zelxml/object_finder.h).
  static HRESULT EnumClassObjects(IUnknown* owner, FinderSource* source, REFGUID clsid, bool deep,
                                  IzelEnumID** ids);

  // IzelObjectQuery
  HRESULT WhereI32(ULONG aid, LPCOLESTR name, zelFindOperator op, LONG low, LONG high) override;
  HRESULT WhereU32(ULONG aid, LPCOLESTR name, zelFindOperator op, ULONG low, ULONG high) override;
  HRESULT WhereF64(ULONG aid, LPCOLESTR name, zelFindOperator op, double low, double high) override;
  HRESULT WhereString(ULONG aid, LPCOLESTR name, zelFindOperator op, LPCOLESTR text,
                      ULONG flags) override;
  HRESULT WhereGuid(ULONG aid, LPCOLESTR name, zelFindOperator op, REFGUID value) override;
  HRESULT WhereReference(ULONG aid, LPCOLESTR name, zelFindOperator op, REFGUID object_id) override;
  HRESULT WhereLength(ULONG aid, LPCOLESTR name, zelFindOperator op, ULONG low,
                      ULONG high) override;
  HRESULT Combine(zelQueryOperator op) override;
  HRESULT Negate() override;
  HRESULT Count(ULONG* count) override;
  HRESULT EnumIDs(IzelEnumID** ids) override;

 private:
  struct Step {
    enum Kind : std::uint8_t { kPredicate, kAnd, kOr, kNot } kind;
    std::uint32_t predicate;  // for kPredicate
  };
  // The attribute that each predicate reads in one class of the scope;
  // aid 0 with zelUnspecifiedType when the class does not define it.
  struct PlanClass {
    const void* key;
    std::vector<ScopeAttribute> attributes;  // one per predicate
  };

  // The scope's classes, read and listed.
  HRESULT ScopeClasses(std::vector<ScopeClass>* classes);
  // The attribute of predicate in each class (the PlanClass entries at
  // index), or the failure of a Where call with its error object.
  HRESULT Resolve(const QueryPredicate& predicate, const std::vector<ScopeClass>& classes,
                  std::vector<ScopeAttribute>* attributes);
  // Checks predicate (operator, then against the scope) and appends it.
  HRESULT Add(QueryPredicate predicate, ULONG aid, LPCOLESTR name);
  // Runs the program: the number that match, and with ids their ids.
  HRESULT Run(ULONG* count, FoundIds::Ids* ids);
  // The program on one object of the class plan.
  bool Evaluate(const PlanClass& plan, const ValueList& values, std::vector<char>* stack) const;
  HRESULT Fail(HRESULT status, std::string_view text) const;

  comrt::ComPtr<IUnknown> owner_;
  FinderSource* source_ = nullptr;
  GUID clsid_ = GUID_NULL;
  bool deep_ = false;
  std::vector<QueryPredicate> predicates_;
  std::vector<Step> program_;
  std::size_t entries_ = 0;  // results the program leaves on its stack
};

}  // namespace zelxml
