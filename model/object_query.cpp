/*
 * Builds a query as a postfix program and answers it by walking the storage's objects once per
 * run. Each Where call is checked against the classes in scope before it joins the program, and
 * Combine and Negate append the steps that join what came before. A run reads the scope and
 * resolves every predicate again, since the classes may have changed since the Where call, so it
 * can fail with the same statuses as one. The program is then evaluated on each visited object
 * whose class is in scope. The ids found leave sorted and without duplicates, and the query itself
 * keeps nothing of a run.
 */
#include "model/object_query.h"

#include <algorithm>
#include <new>
#include <string>
#include <unordered_map>

#include "model/dce_guid_less.h"
#include "server/error_info.h"

namespace zelxml {
namespace {

// Indexed by the enum's value, so the names must stay in the order of zelAttributeType; a value
// outside the table gives "unknown" instead of a read past its end.
const char* TypeName(zelAttributeType type) {
  static constexpr const char* kNames[] = {"Unspecified",    "I32",       "U32",      "F64",
                                           "String",         "Reference", "GUID",     "Blob",
                                           "I32Array",       "U32Array",  "F64Array", "StringArray",
                                           "ReferenceArray", "GUIDArray"};
  return type >= 0 && type <= zelGuidArrayType ? kNames[type] : "unknown";
}

// How a message names the attribute of a predicate.
std::string AttributeForMessage(const QueryPredicate& predicate) {
  if (predicate.by_name) return "\"" + NameForMessage(predicate.name) + "\"";
  return std::to_string(predicate.aid);
}

std::string ClassForMessage(const ScopeClass& clazz) {
  if (!clazz.name.empty()) return NameForMessage(clazz.name);
  return GuidForMessage(clazz.class_id);
}

}  // namespace

// A null class id is refused here because Make would take it as the whole store. The temporary
// query dies on return; the ids have by then been moved into the enumerator.
HRESULT ZelXmlObjectQuery::EnumClassObjects(IUnknown* owner, FinderSource* source, REFGUID clsid,
                                            bool deep, IzelEnumID** ids) {
  if (!ids) return E_POINTER;
  *ids = nullptr;
  if (IsNullGuid(clsid)) return ZEL_E_CLASSNOTFOUND;
  comrt::ComPtr<IzelObjectQuery> query;
  HRESULT hr = Make(owner, source, clsid, deep, query.Out());
  if (FAILED(hr)) return hr;
  return query->EnumIDs(ids);
}

// The scope is listed once and the list dropped: this only makes an unknown class fail now rather
// than at the first Where or run. deep is cleared for a null class id, as the whole store has no
// derived classes to add.
HRESULT ZelXmlObjectQuery::Make(IUnknown* owner, FinderSource* source, REFGUID clsid, bool deep,
                                IzelObjectQuery** query) {
  if (!query) return E_POINTER;
  *query = nullptr;
  comrt::ComPtr<ZelXmlObjectQuery> made;
  HRESULT hr = CreateObject(&made);
  if (FAILED(hr)) return hr;
  made->owner_ = comrt::ComPtr<IUnknown>(owner);
  made->source_ = source;
  made->clsid_ = clsid;
  made->deep_ = deep && !IsNullGuid(clsid);
  std::vector<ScopeClass> classes;
  hr = made->ScopeClasses(&classes);
  if (FAILED(hr)) return hr;
  return made->QueryInterface(IID_IzelObjectQuery, reinterpret_cast<void**>(query));
}

HRESULT ZelXmlObjectQuery::Fail(HRESULT status, std::string_view text) const {
  return PostFailure(source_->ErrorSource(), IID_IzelObjectQuery, status, text);
}

// The storage is made ready by LoadForWalk before its classes are listed, so every path that uses
// the scope comes through here. Only a missing class gets an error object at this level; other
// failures pass on as they are.
HRESULT ZelXmlObjectQuery::ScopeClasses(std::vector<ScopeClass>* classes) {
  HRESULT hr = source_->LoadForWalk();
  if (FAILED(hr)) return hr;
  hr = source_->ScopeClasses(clsid_, deep_, classes);
  if (hr == ZEL_E_CLASSNOTFOUND) {
    return PostFailureWith(source_->ErrorSource(), IID_IzelObjectQuery, hr,
                           [&] { return "the store has no class " + GuidForMessage(clsid_); });
  }
  return hr;
}

// Fills attributes in step with classes. A class that does not define the attribute keeps the
// unspecified entry and is no error as long as another class defines it; one class whose attribute
// has an unfitting type fails the whole predicate. A scope without classes therefore ends in
// ZEL_E_ATTRIBUTENOTDEFINED.
HRESULT ZelXmlObjectQuery::Resolve(const QueryPredicate& predicate,
                                   const std::vector<ScopeClass>& classes,
                                   std::vector<ScopeAttribute>* attributes) {
  attributes->assign(classes.size(), ScopeAttribute());
  // The attribute each class met so far reads (unspecified: none): every
  // class is walked up its base chain to a class already known, so the
  // walks cost one step per class in all.
  std::unordered_map<const void*, ScopeAttribute> known;
  std::vector<const void*> path;
  // Walks from a class toward its root and stops at the first definition, so a class's own
  // attribute hides one of its base. With C derived from B derived from A, and only A defining it,
  // asking for C walks three classes and records the answer for all three; asking for B later is a
  // single lookup.
  auto attribute_of = [&](const void* key, ScopeAttribute* found) -> HRESULT {
    path.clear();
    ScopeAttribute answer;
    for (const void* current = key; current; current = source_->BaseOf(current)) {
      auto hit = known.find(current);
      if (hit != known.end()) {
        answer = hit->second;
        break;
      }
      path.push_back(current);
      bool own = false;
      if (predicate.by_name) {
        HRESULT hr = source_->OwnAttributeByName(current, predicate.name, &answer, &own);
        if (FAILED(hr)) return hr;
      } else {
        own = source_->OwnAttributeById(current, predicate.aid, &answer);
      }
      if (own) break;
    }
    // An answer of none is recorded too, so a chain that lacks the attribute is not walked again.
    for (const void* walked : path) known.emplace(walked, answer);
    *found = answer;
    return S_OK;
  };
  bool any = false;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    ScopeAttribute found;
    HRESULT hr = attribute_of(classes[i].key, &found);
    if (FAILED(hr)) return hr;
    const bool defined = found.type != zelUnspecifiedType;
    if (!defined) continue;
    if (FAILED(CheckAttributeType(predicate, found.type))) {
      return PostFailureWith(source_->ErrorSource(), IID_IzelObjectQuery, ZEL_E_TYPEMISMATCH, [&] {
        return std::string("attribute ") + AttributeForMessage(predicate) + " of class " +
               ClassForMessage(classes[i]) + " is of type " + TypeName(found.type) + "; " +
               KindName(predicate.kind) + " " + OperatorName(predicate.op) + " does not apply";
      });
    }
    (*attributes)[i] = found;
    any = true;
  }
  if (!any) {
    return PostFailureWith(
        source_->ErrorSource(), IID_IzelObjectQuery, ZEL_E_ATTRIBUTENOTDEFINED, [&] {
          return std::string("no class of the query's scope defines attribute ") +
                 AttributeForMessage(predicate);
        });
  }
  return S_OK;
}

// Nothing of the query changes until every check has passed, so a refused predicate leaves the
// program as it was. A name that is not null wins over aid, which is then kept but not used for
// the lookup.
HRESULT ZelXmlObjectQuery::Add(QueryPredicate predicate, ULONG aid, LPCOLESTR name) {
  if (program_.size() >= kMaxSteps) return Fail(E_INVALIDARG, "the query holds too many steps");
  try {
    predicate.aid = aid;
    predicate.by_name = name != nullptr;
    if (name) predicate.name = name;
    if (FAILED(CheckOperator(predicate))) {
      return PostFailureWith(source_->ErrorSource(), IID_IzelObjectQuery, E_INVALIDARG, [&] {
        if (predicate.op == zelFindBetween) {
          return std::string("the low end of a Between is above its high end");
        }
        return std::string("the operator ") + OperatorName(predicate.op) + " does not apply to " +
               KindName(predicate.kind) + " values";
      });
    }
    std::vector<ScopeClass> classes;
    HRESULT hr = ScopeClasses(&classes);
    if (FAILED(hr)) return hr;
    std::vector<ScopeAttribute> attributes;
    hr = Resolve(predicate, classes, &attributes);
    if (FAILED(hr)) return hr;
    // Room for the step is taken before the predicate is stored: the later push_back then cannot
    // throw and leave a predicate that no step refers to.
    program_.reserve(program_.size() + 1);
    predicates_.push_back(std::move(predicate));
    program_.push_back({Step::kPredicate, static_cast<std::uint32_t>(predicates_.size() - 1)});
    ++entries_;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Like the other Where methods, this only fills the fields that its kind uses and leaves the
// checks to Add. There a Between from 5 to 3 is refused with E_INVALIDARG.
HRESULT ZelXmlObjectQuery::WhereI32(ULONG aid, LPCOLESTR name, zelFindOperator op, LONG low,
                                    LONG high) {
  QueryPredicate predicate;
  predicate.kind = PredicateKind::kI32;
  predicate.op = op;
  predicate.i32_low = low;
  predicate.i32_high = high;
  return Add(std::move(predicate), aid, name);
}

HRESULT ZelXmlObjectQuery::WhereU32(ULONG aid, LPCOLESTR name, zelFindOperator op, ULONG low,
                                    ULONG high) {
  QueryPredicate predicate;
  predicate.kind = PredicateKind::kU32;
  predicate.op = op;
  predicate.u32_low = low;
  predicate.u32_high = high;
  return Add(std::move(predicate), aid, name);
}

HRESULT ZelXmlObjectQuery::WhereF64(ULONG aid, LPCOLESTR name, zelFindOperator op, double low,
                                    double high) {
  QueryPredicate predicate;
  predicate.kind = PredicateKind::kF64;
  predicate.op = op;
  predicate.f64_low = low;
  predicate.f64_high = high;
  return Add(std::move(predicate), aid, name);
}

// With the ignore-case flag the text is folded once here, not again for each object. Any other
// flag bit is refused.
HRESULT ZelXmlObjectQuery::WhereString(ULONG aid, LPCOLESTR name, zelFindOperator op,
                                       LPCOLESTR text, ULONG flags) {
  if (!text) return E_POINTER;
  if (flags & ~kZelFindIgnoreCase) return Fail(E_INVALIDARG, "unknown flags of a string predicate");
  QueryPredicate predicate;
  predicate.kind = PredicateKind::kString;
  predicate.op = op;
  predicate.ignore_case = (flags & kZelFindIgnoreCase) != 0;
  try {
    predicate.text = predicate.ignore_case ? FoldCase(text) : std::u16string(text);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return Add(std::move(predicate), aid, name);
}

HRESULT ZelXmlObjectQuery::WhereGuid(ULONG aid, LPCOLESTR name, zelFindOperator op, REFGUID value) {
  QueryPredicate predicate;
  predicate.kind = PredicateKind::kGuid;
  predicate.op = op;
  predicate.guid = value;
  return Add(std::move(predicate), aid, name);
}

// The object id shares the guid field with WhereGuid's value; only kind tells the two apart.
HRESULT ZelXmlObjectQuery::WhereReference(ULONG aid, LPCOLESTR name, zelFindOperator op,
                                          REFGUID object_id) {
  QueryPredicate predicate;
  predicate.kind = PredicateKind::kReference;
  predicate.op = op;
  predicate.guid = object_id;
  return Add(std::move(predicate), aid, name);
}

// The bounds share the u32 fields with WhereU32; again only kind tells them apart.
HRESULT ZelXmlObjectQuery::WhereLength(ULONG aid, LPCOLESTR name, zelFindOperator op, ULONG low,
                                       ULONG high) {
  QueryPredicate predicate;
  predicate.kind = PredicateKind::kLength;
  predicate.op = op;
  predicate.u32_low = low;
  predicate.u32_high = high;
  return Add(std::move(predicate), aid, name);
}

// Joins the last two entries into one: after predicates a, b and c, an or joins b and c and leaves
// a alone. entries_ follows the depth that the stack will have in Evaluate, and the check for two
// entries is what lets that code pop without looking.
HRESULT ZelXmlObjectQuery::Combine(zelQueryOperator op) {
  if (op != zelAndOperator && op != zelOrOperator) {
    return Fail(E_INVALIDARG, "Combine takes zelAndOperator or zelOrOperator");
  }
  if (entries_ < 2) return Fail(E_UNEXPECTED, "Combine needs two entries to join");
  if (program_.size() >= kMaxSteps) return Fail(E_INVALIDARG, "the query holds too many steps");
  try {
    program_.push_back({op == zelAndOperator ? Step::kAnd : Step::kOr, 0});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Only after the push has succeeded, so that running out of memory leaves the count and the
  // program in agreement.
  --entries_;
  return S_OK;
}

// Replaces the last entry by its opposite, so entries_ stays as it is. An object whose class lacks
// the attribute fails the plain predicate and so matches the negated one.
HRESULT ZelXmlObjectQuery::Negate() {
  if (entries_ < 1) return Fail(E_UNEXPECTED, "Negate needs an entry to negate");
  if (program_.size() >= kMaxSteps) return Fail(E_INVALIDARG, "the query holds too many steps");
  try {
    program_.push_back({Step::kNot, 0});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Needs a program that is not empty. Its first step is a predicate, since Combine and Negate
// demand earlier entries; a program of one step is thus predicate 0.
bool ZelXmlObjectQuery::Evaluate(const PlanClass& plan, const ValueList& values,
                                 std::vector<char>* stack) const {
  auto test = [&](std::uint32_t index) {
    const ScopeAttribute& attribute = plan.attributes[index];
    if (attribute.type == zelUnspecifiedType) return false;
    return Matches(predicates_[index], attribute.type, values.Find(attribute.aid));
  };
  // A lone predicate, the common case, needs no stack.
  if (program_.size() == 1) return test(0);
  stack->clear();
  for (const Step& step : program_) {
    switch (step.kind) {
      case Step::kPredicate:
        stack->push_back(test(step.predicate));
        break;
      case Step::kAnd:
      case Step::kOr: {
        // The right operand was pushed last and comes off first; the result overwrites the left
        // one in place.
        const bool right = stack->back();
        stack->pop_back();
        const bool left = stack->back();
        stack->back() = step.kind == Step::kAnd ? (left && right) : (left || right);
        break;
      }
      case Step::kNot:
        stack->back() = !stack->back();
        break;
    }
  }
  // Entries never combined are joined by and: a, b, or, c leaves two results and matches when (a
  // or b) and c holds.
  return std::all_of(stack->begin(), stack->end(), [](char entry) { return entry != 0; });
}

// At least one of count and ids is given by the callers here. Outputs are written only at the end,
// after all that can fail.
HRESULT ZelXmlObjectQuery::Run(ULONG* count, FoundIds::Ids* ids) {
  try {
    std::vector<ScopeClass> classes;
    HRESULT hr = ScopeClasses(&classes);
    if (FAILED(hr)) return hr;
    std::vector<PlanClass> plan(classes.size());
    // Leads from the class key of a visited object to its row in plan. plan is not resized after
    // this, so the walk may hold pointers into it.
    std::unordered_map<const void*, std::size_t> plan_of;
    for (std::size_t i = 0; i < classes.size(); ++i) {
      plan[i].key = classes[i].key;
      plan[i].attributes.resize(predicates_.size());
      plan_of.emplace(classes[i].key, i);
    }
    for (std::size_t p = 0; p < predicates_.size(); ++p) {
      std::vector<ScopeAttribute> attributes;
      hr = Resolve(predicates_[p], classes, &attributes);
      if (FAILED(hr)) return hr;
      for (std::size_t i = 0; i < classes.size(); ++i) plan[i].attributes[p] = attributes[i];
    }
    // The stack grows to at most one entry per step; reserved once, so the
    // walk allocates only for the ids it keeps.
    std::vector<char> stack;
    stack.reserve(program_.size());
    const bool ordered = source_->WalkInIdOrder();
    // A walk out of id order must keep the ids even for a mere count, because duplicates can be
    // told only after sorting. An ordered walk is counted without storing anything.
    const bool keep = ids || !ordered;
    FoundIds::Ids kept;
    ULONG matched = 0;
    const void* last_key = nullptr;
    const PlanClass* last_plan = nullptr;
    source_->VisitScopeObjects([&](const GUID& id, const void* key, const ValueList& values) {
      // Neighbouring objects of one class skip the hash lookup; a class outside the scope is
      // remembered as a null plan, and its objects are passed over.
      if (key != last_key) {
        auto found = plan_of.find(key);
        last_key = key;
        last_plan = found == plan_of.end() ? nullptr : &plan[found->second];
      }
      if (!last_plan) return;
      // A query without predicates matches every object in its scope; EnumClassObjects relies on
      // it.
      if (!program_.empty() && !Evaluate(*last_plan, values, &stack)) return;
      if (keep) {
        kept.push_back(id);
      } else {
        ++matched;
      }
    });
    // Ids 3, 1, 3 become 1, 3 and count as two. An ordered walk is taken as it comes, so the
    // source must then visit each id once and in the order of DceGuidLess.
    if (!ordered) {
      std::sort(kept.begin(), kept.end(), DceGuidLess());
      kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    }
    // The ids stay for as long as their enumerators live: 16 bytes a
    // result, not the up to twice that of the vector's growth.
    if (ids) kept.shrink_to_fit();
    if (keep) matched = static_cast<ULONG>(kept.size());
    if (count) *count = matched;
    if (ids) *ids = std::move(kept);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ZelXmlObjectQuery::Count(ULONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  HRESULT hr = Run(count, nullptr);
  if (FAILED(hr)) *count = 0;
  return hr;
}

HRESULT ZelXmlObjectQuery::EnumIDs(IzelEnumID** ids) {
  if (!ids) return E_POINTER;
  *ids = nullptr;
  FoundIds::Ids found;
  HRESULT hr = Run(nullptr, &found);
  if (FAILED(hr)) return hr;
  return MakeFoundIdsEnumerator(std::move(found), ids);
}

}  // namespace zelxml
