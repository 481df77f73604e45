/*
 * Decides whether one stored attribute value satisfies one query condition. A predicate passes
 * CheckOperator first, then CheckAttributeType for the attribute's type, and then goes to Matches
 * once per object; Matches repeats little of that checking and relies on it when it picks a
 * branch. Numbers and lengths go through Compare, texts through TextMatches, and Contains through
 * ArrayContains. FoldCase serves both sides of a caseless comparison: the query text is folded
 * beforehand, the stored text unit by unit while it is compared. Nothing here keeps state between
 * calls.
 */
#include "model/query_predicate.h"

#include <algorithm>
#include <span>

namespace zelxml {
namespace {

// Relies on the operators from zelFindEqual to zelFindBetween being consecutive; a new operator
// placed among them would count as a comparison for numbers and lengths.
bool IsComparison(zelFindOperator op) { return op >= zelFindEqual && op <= zelFindBetween; }

// Only Between reads high, and both its bounds are included: 3 to 5 accepts 3 and 5. A NaN value
// fails every test except NotEqual.
template <class T>
bool Compare(zelFindOperator op, T value, T low, T high) {
  switch (op) {
    case zelFindEqual:
      return value == low;
    case zelFindNotEqual:
      return !(value == low);
    case zelFindLess:
      return value < low;
    case zelFindLessOrEqual:
      return value <= low;
    case zelFindGreater:
      return value > low;
    case zelFindGreaterOrEqual:
      return value >= low;
    case zelFindBetween:
      return low <= value && value <= high;
    default:
      return false;
  }
}

bool SameGuid(const GUID& a, const GUID& b) { return a == b; }

// The units of a stored text, compared with a query text (already folded
// when ignore_case) at one position.
template <class Unit>
bool UnitsMatchAt(std::basic_string_view<Unit> units, std::size_t at, std::u16string_view text,
                  bool ignore_case) {
  // The caller must make sure that at + text.size() does not pass the end of units, as nothing
  // here checks it. An empty text matches at once.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Goes through the unsigned type first, because a signed 8-bit unit 0xE9 would otherwise widen
    // to 0xFFE9 and never equal U+00E9.
    char16_t unit = static_cast<char16_t>(static_cast<std::make_unsigned_t<Unit>>(units[at + i]));
    if (ignore_case) unit = FoldCase(unit);
    if (unit != text[i]) return false;
  }
  return true;
}

template <class Unit>
bool TextMatches(zelFindOperator op, std::basic_string_view<Unit> units, std::u16string_view text,
                 bool ignore_case) {
  switch (op) {
    case zelFindEqual:
    case zelFindContains:
      return units.size() == text.size() && UnitsMatchAt(units, 0, text, ignore_case);
    case zelFindNotEqual:
      return !(units.size() == text.size() && UnitsMatchAt(units, 0, text, ignore_case));
    case zelFindPrefix:
      // The length test must come first; it keeps UnitsMatchAt from reading past a stored text
      // shorter than the prefix.
      return units.size() >= text.size() && UnitsMatchAt(units, 0, text, ignore_case);
    case zelFindSubstring:
      if (units.size() < text.size()) return false;
      // With 5 stored units and a text of 2, at runs from 0 to 3. An empty text is found at
      // position 0, even in an empty string.
      for (std::size_t at = 0; at + text.size() <= units.size(); ++at) {
        if (UnitsMatchAt(units, at, text, ignore_case)) return true;
      }
      return false;
    default:
      return false;
  }
}

bool StoredTextMatches(const QueryPredicate& predicate, const StoredText& stored) {
  // The generic lambda is instantiated for each form the text may be stored in, so the units are
  // compared where they lie, without conversion.
  return stored.VisitUnits([&](auto units) {
    return TextMatches(predicate.op, units, predicate.text, predicate.ignore_case);
  });
}

// Whether any element of the array of record equals the operand.
template <class T, class Equal>
bool ArrayContains(RecordView record, Equal equal) {
  if (!record) return false;
  std::span<const T> elements;
  // A record that cannot be viewed as elements of T contains nothing, so this is a plain mismatch
  // and not an error.
  if (FAILED(record.ViewArray(&elements))) return false;
  return std::any_of(elements.begin(), elements.end(), equal);
}

template <class T>
std::size_t ArrayLength(RecordView record) {
  std::span<const T> elements;
  return SUCCEEDED(record.ViewArray(&elements)) ? elements.size() : 0;
}

// The element type asked of ArrayLength has to fit the type tag, since a view that fails counts as
// length 0, the same as an empty array.
std::size_t LengthOf(zelAttributeType type, RecordView record) {
  if (!record) return 0;
  switch (type) {
    case zelStringType: {
      StoredText text;
      return SUCCEEDED(record.ReadString(&text)) ? text.size() : 0;
    }
    case zelI32ArrayType:
      return ArrayLength<LONG>(record);
    case zelU32ArrayType:
      return ArrayLength<ULONG>(record);
    case zelF64ArrayType:
      return ArrayLength<double>(record);
    case zelStringArrayType:
      return ArrayLength<std::u16string>(record);
    case zelReferenceArrayType:
      return ArrayLength<ReferenceCell>(record);
    case zelGuidArrayType:
      return ArrayLength<GUID>(record);
    default:
      return 0;
  }
}

// The scalar of record, or the initial value for a null record.
template <class T, class Read>
T ScalarOf(RecordView record, Read read) {
  // Value initialisation is what gives a null record its meaning: 0, 0.0 or the all-zero GUID.
  T value{};
  if (record) (record.*read)(&value);
  return value;
}

}  // namespace

HRESULT CheckOperator(const QueryPredicate& predicate) {
  const zelFindOperator op = predicate.op;
  // Stays false for a kind that no case lists, so such a predicate is refused.
  bool applies = false;
  switch (predicate.kind) {
    case PredicateKind::kI32:
    case PredicateKind::kU32:
    case PredicateKind::kF64:
      applies = IsComparison(op) || op == zelFindContains;
      break;
    case PredicateKind::kLength:
      // A length is a single number even when the attribute is an array, so Contains is left out
      // here.
      applies = IsComparison(op);
      break;
    case PredicateKind::kString:
      applies = op == zelFindEqual || op == zelFindNotEqual || op == zelFindPrefix ||
                op == zelFindSubstring || op == zelFindContains;
      break;
    case PredicateKind::kGuid:
      applies = op == zelFindEqual || op == zelFindNotEqual || op == zelFindContains;
      break;
    case PredicateKind::kReference:
      applies = op == zelFindEqual || op == zelFindNotEqual || op == zelFindContains ||
                op == zelFindIsNull || op == zelFindIsNotNull;
      break;
  }
  if (!applies) return E_INVALIDARG;
  if (op == zelFindBetween) {
    switch (predicate.kind) {
      case PredicateKind::kI32:
        // Equal bounds pass: Between 5 and 5 accepts just 5.
        if (predicate.i32_low > predicate.i32_high) return E_INVALIDARG;
        break;
      case PredicateKind::kU32:
      case PredicateKind::kLength:
        if (predicate.u32_low > predicate.u32_high) return E_INVALIDARG;
        break;
      case PredicateKind::kF64:
        // A NaN bound is refused too: no value would lie between.
        if (!(predicate.f64_low <= predicate.f64_high)) return E_INVALIDARG;
        break;
      default:
        break;
    }
  }
  return S_OK;
}

HRESULT CheckAttributeType(const QueryPredicate& predicate, zelAttributeType type) {
  // The operator chooses between the two types of a kind: kI32 with Contains needs
  // zelI32ArrayType, with any other operator zelI32Type.
  const bool contains = predicate.op == zelFindContains;
  zelAttributeType scalar = zelUnspecifiedType;
  zelAttributeType array = zelUnspecifiedType;
  switch (predicate.kind) {
    case PredicateKind::kI32:
      scalar = zelI32Type, array = zelI32ArrayType;
      break;
    case PredicateKind::kU32:
      scalar = zelU32Type, array = zelU32ArrayType;
      break;
    case PredicateKind::kF64:
      scalar = zelF64Type, array = zelF64ArrayType;
      break;
    case PredicateKind::kString:
      scalar = zelStringType, array = zelStringArrayType;
      break;
    case PredicateKind::kGuid:
      scalar = zelGuidType, array = zelGuidArrayType;
      break;
    case PredicateKind::kReference:
      scalar = zelReferenceType, array = zelReferenceArrayType;
      break;
    case PredicateKind::kLength:
      // The range test relies on the array types being consecutive; a type added between them also
      // needs a case in LengthOf, or its length reads as 0.
      return type == zelStringType || (type >= zelI32ArrayType && type <= zelGuidArrayType)
                 ? S_OK
                 : ZEL_E_TYPEMISMATCH;
  }
  return type == (contains ? array : scalar) ? S_OK : ZEL_E_TYPEMISMATCH;
}

bool Matches(const QueryPredicate& p, zelAttributeType type, RecordView record) {
  // This comes before the operator is looked at, so a record of another type fails NotEqual and
  // IsNull as well.
  if (record && record.Type() != type) return false;
  const zelFindOperator op = p.op;
  switch (p.kind) {
    case PredicateKind::kI32:
      if (op == zelFindContains) {
        return ArrayContains<LONG>(record, [&](LONG v) { return v == p.i32_low; });
      }
      // A null record takes part as 0, so it satisfies Equal 0 and Less 5. Under Contains it never
      // matches.
      return Compare(op, ScalarOf<LONG>(record, &RecordView::ReadI32), p.i32_low, p.i32_high);
    case PredicateKind::kU32:
      if (op == zelFindContains) {
        return ArrayContains<ULONG>(record, [&](ULONG v) { return v == p.u32_low; });
      }
      return Compare(op, ScalarOf<ULONG>(record, &RecordView::ReadU32), p.u32_low, p.u32_high);
    case PredicateKind::kF64:
      if (op == zelFindContains) {
        return ArrayContains<double>(record, [&](double v) { return v == p.f64_low; });
      }
      return Compare(op, ScalarOf<double>(record, &RecordView::ReadF64), p.f64_low, p.f64_high);
    case PredicateKind::kString: {
      if (op == zelFindContains) {
        return ArrayContains<std::u16string>(record, [&](const std::u16string& element) {
          // Passes zelFindEqual because Contains looks for a whole element: the text "ab" does not
          // match the element "abc".
          return TextMatches(zelFindEqual, std::u16string_view(element), p.text, p.ignore_case);
        });
      }
      StoredText stored;
      if (record) record.ReadString(&stored);
      return StoredTextMatches(p, stored);
    }
    case PredicateKind::kGuid:
      if (op == zelFindContains) {
        return ArrayContains<GUID>(record, [&](const GUID& v) { return SameGuid(v, p.guid); });
      }
      {
        const bool equal = SameGuid(ScalarOf<GUID>(record, &RecordView::ReadGuid), p.guid);
        // Every operator but Equal is taken as NotEqual, which holds because CheckOperator admits
        // no others for this kind.
        return op == zelFindEqual ? equal : !equal;
      }
    case PredicateKind::kReference: {
      if (op == zelFindContains) {
        return ArrayContains<ReferenceCell>(
            record, [&](const ReferenceCell& cell) { return SameGuid(cell.object_id, p.guid); });
      }
      // Only the id is read, so the cell need not be resolved to its object first. A null record
      // counts as a null reference.
      const GUID named = record ? record.StoredCell().object_id : GUID_NULL;
      switch (op) {
        case zelFindIsNull:
          return IsNullGuid(named);
        case zelFindIsNotNull:
          return !IsNullGuid(named);
        case zelFindEqual:
          return SameGuid(named, p.guid);
        default:
          return !SameGuid(named, p.guid);
      }
    }
    case PredicateKind::kLength:
      // A null record has length 0, so Equal 0 finds unset values along with empty ones.
      return Compare<ULONG>(op, static_cast<ULONG>(LengthOf(type, record)), p.u32_low, p.u32_high);
  }
  return false;
}

char16_t FoldCase(char16_t unit) {
  if (unit < 0x80) return unit >= u'A' && unit <= u'Z' ? unit + 0x20 : unit;
  // Latin-1: À..Þ but ×; and Ÿ, the capital of ÿ.
  if (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7) return unit + 0x20;
  if (unit == 0x178) return 0xFF;
  // Leaves the remaining units below the Greek capitals alone, so U+0100 and U+0101 stay
  // different.
  if (unit < 0x386) return unit;
  // Greek: the capitals with tonos, Α..Ϋ (no letter at U+03A2), and the
  // final sigma, which folds with σ.
  if (unit == 0x386) return 0x3AC;
  // For example, U+0388 becomes U+03AD.
  if (unit >= 0x388 && unit <= 0x38A) return unit + 0x25;
  if (unit == 0x38C) return 0x3CC;
  if (unit == 0x38E || unit == 0x38F) return unit + 0x3F;
  if (unit >= 0x391 && unit <= 0x3AB && unit != 0x3A2) return unit + 0x20;
  if (unit == 0x3C2) return 0x3C3;
  // Cyrillic Ѐ..Џ and А..Я; then pairs, the capital first (at an even unit,
  // but at an odd one in Ӂ..ӎ), and Ӏ, whose small letter is ӏ.
  if (unit >= 0x400 && unit <= 0x40F) return unit + 0x50;
  if (unit >= 0x410 && unit <= 0x42F) return unit + 0x20;
  const bool even = unit % 2 == 0;
  // U+0460 becomes U+0461, which itself stays. The gap from U+0482 to U+0489 holds no case pairs
  // and is left out.
  if ((unit >= 0x460 && unit <= 0x481) || (unit >= 0x48A && unit <= 0x4BF) ||
      (unit >= 0x4D0 && unit <= 0x52F)) {
    return even ? unit + 1 : unit;
  }
  if (unit == 0x4C0) return 0x4CF;
  // Parity is reversed here: U+04C1 becomes U+04C2, and U+04C2 stays.
  if (unit >= 0x4C1 && unit <= 0x4CE) return even ? unit : unit + 1;
  return unit;
}

std::u16string FoldCase(std::u16string_view text) {
  std::u16string folded(text);
  // One unit always gives one unit, so the length is kept; the size tests in TextMatches depend on
  // that.
  for (char16_t& unit : folded) unit = FoldCase(unit);
  return folded;
}

const char* OperatorName(zelFindOperator op) {
  // The order must follow the values of zelFindOperator, because op is the index.
  static constexpr const char* kNames[] = {"Equal",     "NotEqual",       "Less",    "LessOrEqual",
                                           "Greater",   "GreaterOrEqual", "Between", "Prefix",
                                           "Substring", "Contains",       "IsNull",  "IsNotNull"};
  return op >= 0 && op <= zelFindIsNotNull ? kNames[op] : "an unknown operator";
}

const char* KindName(PredicateKind kind) {
  static constexpr const char* kNames[] = {"I32",  "U32",       "F64",   "String",
                                           "GUID", "Reference", "Length"};
  // The index is not checked, so kind must be a declared enumerator and a new one needs its name
  // here, in the same position.
  return kNames[static_cast<int>(kind)];
}

}  // namespace zelxml
