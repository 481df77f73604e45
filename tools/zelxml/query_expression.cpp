/*
 * Turns the text of a find condition into an ordered list of query calls, and makes those calls
 * one at a time on a query object. A lexer cuts the text into tokens on demand, and a
 * recursive-descent parser holds one current token and picks its way by it, with one method per
 * precedence level. Each parsing method starts on the first token of its construct and, on
 * success, leaves the current token just past it. The first failure writes the one shared error
 * text and returns false through every caller. Steps are added as soon as their operands are
 * complete, so applying them in list order rebuilds the expression without a tree.
 */
#include "query_expression.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "module_client.h"
#include "values.h"

namespace zelxml_tool {
namespace {

// A fresh token has kind kEnd, so the lexer reports the end of the text just by resetting the
// token and returning true.
struct Token {
  enum Kind { kName, kNumber, kString, kGuid, kOperator, kOpen, kClose, kEnd } kind = kEnd;
  std::string text;          // names, numbers and operators as written; strings decoded
  bool ignore_case = false;  // a string followed by i
  bool quoted = false;       // a name in backquotes, never a keyword
  GUID guid = GUID_NULL;
  size_t column = 1;
};

// Takes an unsigned char because a signed one would be negative for bytes from 0x80 up and fail
// the last test. Those bytes belong to multibyte UTF-8 characters, so a letter such as é can stand
// in a name without backquotes.
bool IsNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool IsNameUnit(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether text at at holds the 36 characters of a GUID.
bool GuidAt(std::string_view text, size_t at) {
  // Expects at to be no larger than the size, since the unsigned subtraction would wrap otherwise.
  // Once it passes, the loop may index all 36 characters freely.
  if (text.size() - at < 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    const char c = text[at + i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !IsHex(c)) return false;
  }
  // The character after the GUID must not continue a name or number, so 36 fitting characters at
  // the head of a longer word are not cut off as a GUID.
  return at + 36 == text.size() || !IsNameUnit(static_cast<unsigned char>(text[at + 36]));
}

// Holds a view of the text, not a copy, so the caller's text must outlive it. The position only
// moves forward, and each call of Next resumes where the last one stopped.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // Names and strings reach the module in UTF-16: text that is not UTF-8
  // would be matched as other text. The column is that of the first byte
  // that the conversion could not keep.
  // False with *error when it is not.
  bool CheckUtf8(std::string* error) const {
    // Round trip through UTF-16: bytes that form no valid character do not come back the same, so
    // the first difference marks the fault.
    const std::string kept = Utf8(Utf16(text_));
    if (kept == text_) return true;
    const size_t offset =
        std::mismatch(text_.begin(), text_.end(), kept.begin(), kept.end()).first - text_.begin();
    *error = "column " + std::to_string(Column(offset)) + ": the text is not UTF-8 here";
    return false;
  }

  // The next token; false with *error when the text holds none there.
  bool Next(Token* token, std::string* error) {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    *token = Token();
    // Set before any branch, so it marks the token's first character even when reading the token
    // fails later. At the end of the text it is one past the last character.
    token->column = Column(at_);
    if (at_ == text_.size()) return true;
    const char c = text_[at_];
    // The closing brace is looked for exactly 37 characters after the opening one: 1 brace and 36
    // characters of GUID. The length test comes first and keeps that index inside the text.
    const bool braced = c == '{' && at_ + 38 <= text_.size() && text_[at_ + 37] == '}' &&
                        GuidAt(text_.substr(0, at_ + 37), at_ + 1);
    // Must come before names and numbers: a bare GUID starts with a hexadecimal digit, so one
    // beginning with "a" would be read as a name and one beginning with "3" as a number.
    if (braced || GuidAt(text_, at_)) {
      const size_t start = at_ + (braced ? 1 : 0);
      token->kind = Token::kGuid;
      // The result needs no check, as GuidAt has already verified the digits and dashes.
      ParseGuid(text_.substr(start, 36), &token->guid);
      at_ = start + 36 + (braced ? 1 : 0);
      return true;
    }
    if (IsNameStart(static_cast<unsigned char>(c))) {
      const size_t start = at_;
      while (at_ < text_.size() && IsNameUnit(static_cast<unsigned char>(text_[at_]))) ++at_;
      token->kind = Token::kName;
      token->text = text_.substr(start, at_ - start);
      return true;
    }
    // A sign or a point starts a number only when a digit or a point follows, so a lone "-" ends
    // up as an unexpected character.
    if (IsDigit(c) || ((c == '-' || c == '+' || c == '.') && at_ + 1 < text_.size() &&
                       (IsDigit(text_[at_ + 1]) || text_[at_ + 1] == '.'))) {
      const size_t start = at_;
      // The first character is taken before the loop because it may be a sign, which the loop
      // accepts only after "e" or "E". It also makes the look back at the previous character
      // valid.
      ++at_;
      // Collects characters loosely and leaves the verdict to Operand. "1e-5" is one token, "1-5"
      // is two ("1" and "-5"), and "1.2.3" is one token that the conversion later refuses.
      while (at_ < text_.size() &&
             (IsDigit(text_[at_]) || text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E' ||
              ((text_[at_] == '-' || text_[at_] == '+') &&
               (text_[at_ - 1] == 'e' || text_[at_ - 1] == 'E')))) {
        ++at_;
      }
      token->kind = Token::kNumber;
      token->text = text_.substr(start, at_ - start);
      return true;
    }
    if (c == '"') return String(token, error);
    if (c == '`') {
      const size_t end = text_.find('`', at_ + 1);
      if (end == std::string_view::npos) {
        *error = "column " + std::to_string(token->column) + ": the name has no closing `";
        return false;
      }
      // Nothing is escaped inside backquotes. The quoted mark keeps a name such as `and` from
      // being taken for the keyword.
      token->kind = Token::kName;
      token->quoted = true;
      token->text = text_.substr(at_ + 1, end - at_ - 1);
      at_ = end + 1;
      return true;
    }
    if (c == '(' || c == ')') {
      token->kind = c == '(' ? Token::kOpen : Token::kClose;
      ++at_;
      return true;
    }
    // Two-character operators are tried first, since "<" would also match the start of "<=" and
    // leave a stray "=" behind.
    for (const char* op : {"<=", ">=", "!=", "=", "<", ">"}) {
      if (text_.substr(at_).starts_with(op)) {
        token->kind = Token::kOperator;
        token->text = op;
        at_ += token->text.size();
        return true;
      }
    }
    *error = "column " + std::to_string(token->column) + ": unexpected character '" +
             std::string(1, c) + "'";
    return false;
  }

 private:
  // Called with the position on the opening quote.
  bool String(Token* token, std::string* error) {
    const size_t column = token->column;
    ++at_;
    token->kind = Token::kString;
    while (at_ < text_.size() && text_[at_] != '"') {
      if (text_[at_] == '\\' && at_ + 1 < text_.size() &&
          (text_[at_ + 1] == '"' || text_[at_ + 1] == '\\')) {
        ++at_;
      }
      token->text += text_[at_++];
    }
    if (at_ == text_.size()) {
      *error = "column " + std::to_string(column) + ": the string has no closing quote";
      return false;
    }
    ++at_;
    // The suffix must touch the closing quote and end there: "abc"i ignores case, while in "abc"is
    // the letters after the quote are left to be read as a name.
    if (at_ < text_.size() && text_[at_] == 'i' &&
        (at_ + 1 == text_.size() || !IsNameUnit(static_cast<unsigned char>(text_[at_ + 1])))) {
      token->ignore_case = true;
      ++at_;
    }
    return true;
  }

  // 1-based, in characters: continuation bytes of UTF-8 do not count.

  size_t Column(size_t offset) const {
    // Counts afresh from the start of the text. In "é = 1" the "=" is at byte offset 3, but é
    // takes two bytes, so its column is 3.
    size_t column = 1;
    for (size_t i = 0; i < offset; ++i) {
      if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
    }
    return column;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// Serves one Parse call, which moves the collected steps out. It keeps type_of by reference, so
// the function must live until Parse returns.
class Parser {
 public:
  Parser(std::string_view text, const AttributeTypeOf& type_of) : lexer_(text), type_of_(type_of) {}

  ParsedQuery Parse() {
    ParsedQuery parsed;
    // The order matters: the encoding is checked before any token is read, and Advance loads the
    // first token that Expression looks at. The final Expect refuses leftovers: "a = 1 b = 2"
    // fails at column 7, where "b" stands.
    if (lexer_.CheckUtf8(&error_) && Advance() && Expression(0) &&
        Expect(Token::kEnd, "the end of the expression")) {
      parsed.steps = std::move(steps_);
    } else {
      // Steps gathered before the failure are dropped, so a result with an error has no steps.
      parsed.error = error_;
    }
    return parsed;
  }

 private:
  // Parentheses and "not" nest at most this deep, which bounds the stack.
  static constexpr int kMaxDepth = 200;

  // Lexer errors land in the same error_ as the parser's own, so a caller that sees false just
  // returns it.
  bool Advance() { return lexer_.Next(&token_, &error_); }

  bool Fail(size_t column, const std::string& text) {
    error_ = "column " + std::to_string(column) + ": " + text;
    return false;
  }
  bool Expected(const std::string& what) { return Fail(token_.column, "expected " + what); }
  bool IsKeyword(const char* word) const {
    return token_.kind == Token::kName && !token_.quoted && token_.text == word;
  }
  // Consumes the token when it matches, except for the end, after which there is nothing to read.
  bool Expect(Token::Kind kind, const std::string& what) {
    if (token_.kind != kind) return Expected(what);
    return kind == Token::kEnd || Advance();
  }

  // Lowest precedence: each operand is a whole Term, so "and" binds tighter than "or". "a = 1 or b
  // = 2 and c = 3" gives the steps a, b, c, and, or.
  bool Expression(int depth) {
    if (!Term(depth)) return false;
    while (IsKeyword("or")) {
      const size_t column = token_.column;
      if (!Advance() || !Term(depth)) return false;
      // Pushed after the right operand, and inside the loop, so a chain joins from the left: a or
      // b or c becomes a, b, or, c, or. Chains loop and do not add to the depth.
      Push(Joining(QueryStep::kCombine, zelOrOperator, column));
    }
    return true;
  }

  bool Term(int depth) {
    if (!Factor(depth)) return false;
    while (IsKeyword("and")) {
      const size_t column = token_.column;
      if (!Advance() || !Factor(depth)) return false;
      Push(Joining(QueryStep::kCombine, zelAndOperator, column));
    }
    return true;
  }

  bool Factor(int depth) {
    if (depth >= kMaxDepth) return Fail(token_.column, "the expression nests too deep");
    if (IsKeyword("not")) {
      const size_t column = token_.column;
      // Negates one Factor only, so "not a = 1 and b = 2" gives a, negate, b, and. The operator
      // passed to Joining below is a filler, as ApplyQueryStep does not read it for a negation.
      if (!Advance() || !Factor(depth + 1)) return false;
      Push(Joining(QueryStep::kNegate, zelAndOperator, column));
      return true;
    }
    if (token_.kind == Token::kOpen) {
      // Parentheses leave no step of their own; they only change the order in which the inner
      // steps are pushed.
      if (!Advance() || !Expression(depth + 1)) return false;
      return Expect(Token::kClose, "')'");
    }
    return Predicate();
  }

  static bool IsReserved(const std::string& word) {
    for (const char* keyword :
         {"and", "or", "not", "is", "null", "between", "starts", "contains", "len"}) {
      if (word == keyword) return true;
    }
    return false;
  }

  // The attribute named by the current token, its type and the step it
  // begins.
  bool Attribute(QueryStep* step, zelAttributeType* type) {
    // A reserved word is accepted as an attribute name only in backquotes, which keeps "not" or
    // "len" from being ambiguous.
    if (token_.kind != Token::kName || (!token_.quoted && IsReserved(token_.text))) {
      return Expected("an attribute name");
    }
    std::optional<zelAttributeType> found = type_of_(token_.text);
    if (!found) return Fail(token_.column, "no attribute \"" + token_.text + "\" in the scope");
    step->name = token_.text;
    *type = *found;
    return Advance();
  }

  static bool Comparison(const std::string& text, zelFindOperator* op) {
    static constexpr std::pair<const char*, zelFindOperator> kOps[] = {
        {"=", zelFindEqual},        {"!=", zelFindNotEqual}, {"<", zelFindLess},
        {"<=", zelFindLessOrEqual}, {">", zelFindGreater},   {">=", zelFindGreaterOrEqual}};
    for (const auto& [name, value] : kOps) {
      if (text == name) {
        *op = value;
        return true;
      }
    }
    return false;
  }

  bool Predicate() {
    QueryStep step;
    // Taken before anything is consumed, so messages about the whole predicate point at its first
    // token, which is "len" for a length test.
    step.column = token_.column;
    zelAttributeType type = zelUnspecifiedType;
    if (IsKeyword("len")) {
      if (!Advance() || !Expect(Token::kOpen, "'(' after len")) return false;
      if (!Attribute(&step, &type) || !Expect(Token::kClose, "')'")) return false;
      // Must be set before Operation, because Operand looks at it to choose the count range and to
      // leave the method alone.
      step.method = QueryStep::kLength;
      return Operation(&step, zelU32Type, "len(" + step.name + ")");
    }
    if (!Attribute(&step, &type)) return false;
    if (IsKeyword("is")) {
      if (!Advance()) return false;
      step.op = zelFindIsNull;
      if (IsKeyword("not")) {
        step.op = zelFindIsNotNull;
        if (!Advance()) return false;
      }
      if (!IsKeyword("null")) return Expected("null");
      // A null test goes out as a reference step whatever the attribute's type is, with the GUID
      // left at GUID_NULL.
      step.method = QueryStep::kReference;
      Push(step);
      return Advance();
    }
    if (IsKeyword("starts")) {
      step.op = zelFindPrefix;
      if (!Advance()) return false;
      return Literal(&step, zelStringType);
    }
    if (IsKeyword("contains")) {
      step.op = zelFindContains;
      if (!Advance()) return false;
      // The same word means two things: on a string it looks for a piece of text, on an array for
      // an element. For an i32 array, "contains 5" reads 5 as an i32 and keeps zelFindContains.
      if (type == zelStringType) {
        step.op = zelFindSubstring;
        return Literal(&step, zelStringType);
      }
      return Literal(&step, ElementType(type));
    }
    return Operation(&step, type, step.name);
  }

  // A comparison or a between, with operands read as type.
  bool Operation(QueryStep* step, zelAttributeType type, const std::string& what) {
    if (IsKeyword("between")) {
      step->op = zelFindBetween;
      if (!Advance() || !Operand(step, type, 0)) return false;
      // This "and" is consumed here and never reaches Term. In "x between 1 and 5 and y = 2" the
      // first belongs to the range and the second joins the two predicates.
      if (!IsKeyword("and")) return Expected("and after the low end of between");
      if (!Advance() || !Operand(step, type, 1)) return false;
      Push(*step);
      return true;
    }
    if (token_.kind != Token::kOperator || !Comparison(token_.text, &step->op)) {
      return Expected("an operator after " + what + " (= != < <= > >= between starts contains is)");
    }
    if (!Advance()) return false;
    return Literal(step, type);
  }

  bool Literal(QueryStep* step, zelAttributeType type) {
    if (!Operand(step, type, 0)) return false;
    Push(*step);
    return true;
  }

  // Types that are not arrays come back unchanged, so callers need not test for an array first.
  static zelAttributeType ElementType(zelAttributeType type) {
    switch (type) {
      case zelI32ArrayType:
        return zelI32Type;
      case zelU32ArrayType:
        return zelU32Type;
      case zelF64ArrayType:
        return zelF64Type;
      case zelStringArrayType:
        return zelStringType;
      case zelReferenceArrayType:
        return zelReferenceType;
      case zelGuidArrayType:
        return zelGuidType;
      default:
        return type;
    }
  }

  // Reads the current token as the operand at position (0 or 1) of a
  // predicate on a value of type; the method follows from the type (an
  // array's comparisons take its element's, so that the module names the
  // mismatch). Length steps keep their method.
  bool Operand(QueryStep* step, zelAttributeType type, int position) {
    const zelAttributeType element = ElementType(type);
    const std::string expected = "a value of type " + TypeText(type) + " for " + step->name;
    const size_t column = token_.column;
    switch (element) {
      case zelI32Type:
      case zelU32Type: {
        if (token_.kind != Token::kNumber) return Expected(expected);
        // Cleared because strtoll sets errno on overflow but does not reset it on success; a stale
        // value would make a good number look out of range.
        errno = 0;
        char* end = nullptr;
        const long long value = std::strtoll(token_.text.c_str(), &end, 10);
        // The whole token must be used up, so "1e3" and "12.0" are refused for integers although
        // the lexer takes them as numbers.
        const bool whole = *end == '\0' && errno == 0;
        // A length arrives here with the u32 type, so its method has to be tested as well. Its
        // operands go to the u32 slots, which ApplyQueryStep passes to WhereLength.
        if (element == zelI32Type || step->method == QueryStep::kLength) {
          const bool length = step->method == QueryStep::kLength;
          const long long low = length ? 0 : std::numeric_limits<LONG>::min();
          const long long high =
              length ? std::numeric_limits<ULONG>::max() : std::numeric_limits<LONG>::max();
          if (!whole || value < low || value > high) {
            return Fail(column, length ? "expected a count" : "expected an i32 integer");
          }
          if (length) {
            step->u32[position] = static_cast<ULONG>(value);
          } else {
            step->method = QueryStep::kI32;
            step->i32[position] = static_cast<LONG>(value);
          }
        } else {
          // Checked while the value is still a signed 64-bit one; after the cast, -1 would have
          // wrapped to a large positive number.
          if (!whole || value < 0 || value > std::numeric_limits<ULONG>::max()) {
            return Fail(column, "expected a u32 integer");
          }
          step->method = QueryStep::kU32;
          step->u32[position] = static_cast<ULONG>(value);
        }
        break;
      }
      case zelF64Type: {
        if (token_.kind != Token::kNumber) return Expected(expected);
        char* end = nullptr;
        const double value = std::strtod(token_.text.c_str(), &end);
        // Catches what the lexer let through: for "1.2.3" the conversion stops at the second point
        // and leaves ".3".
        if (*end != '\0') return Fail(column, "expected a number");
        step->method = QueryStep::kF64;
        step->f64[position] = value;
        break;
      }
      case zelStringType:
        if (token_.kind != Token::kString) return Expected("a string in quotes for " + step->name);
        step->method = QueryStep::kString;
        step->text = Utf16(token_.text);
        step->flags = token_.ignore_case ? kZelFindIgnoreCase : 0;
        break;
      case zelGuidType:
      case zelReferenceType:
        if (token_.kind != Token::kGuid) return Expected("a GUID for " + step->name);
        step->method = element == zelGuidType ? QueryStep::kGuid : QueryStep::kReference;
        step->guid = token_.guid;
        break;
      // Reached for types that have no literal form here; the message points at the start of the
      // predicate, not at the operand.
      default:
        return Fail(step->column,
                    step->name + " is of type " + TypeText(type) + ", which no predicate reads");
    }
    return Advance();
  }

  void Push(QueryStep step) { steps_.push_back(std::move(step)); }
  // A Combine or Negate step.
  static QueryStep Joining(QueryStep::Kind kind, zelQueryOperator op, size_t column) {
    QueryStep step;
    step.kind = kind;
    step.combine = op;
    step.column = column;
    return step;
  }

  Lexer lexer_;
  const AttributeTypeOf& type_of_;
  Token token_;
  std::string error_;
  std::vector<QueryStep> steps_;
};

}  // namespace

// The parser is a temporary, so the text and type_of are needed only during this call; the result
// owns its strings.
ParsedQuery ParseQueryExpression(std::string_view text, const AttributeTypeOf& type_of) {
  return Parser(text, type_of).Parse();
}

// Steps must be applied in list order to one query, since a combine or negate refers to conditions
// added before it. The caller has to check the result of each call.
HRESULT ApplyQueryStep(IzelObjectQuery* query, const QueryStep& step) {
  switch (step.kind) {
    case QueryStep::kCombine:
      return query->Combine(step.combine);
    case QueryStep::kNegate:
      return query->Negate();
    case QueryStep::kWhere:
      break;
  }
  // Kept in a local because the calls below take a bare pointer into it.
  const std::u16string name = Utf16(step.name);
  switch (step.method) {
    case QueryStep::kI32:
      return query->WhereI32(0, name.c_str(), step.op, step.i32[0], step.i32[1]);
    case QueryStep::kU32:
      return query->WhereU32(0, name.c_str(), step.op, step.u32[0], step.u32[1]);
    case QueryStep::kF64:
      return query->WhereF64(0, name.c_str(), step.op, step.f64[0], step.f64[1]);
    case QueryStep::kString:
      return query->WhereString(0, name.c_str(), step.op, step.text.c_str(), step.flags);
    case QueryStep::kGuid:
      return query->WhereGuid(0, name.c_str(), step.op, step.guid);
    case QueryStep::kReference:
      return query->WhereReference(0, name.c_str(), step.op, step.guid);
    case QueryStep::kLength:
      return query->WhereLength(0, name.c_str(), step.op, step.u32[0], step.u32[1]);
  }
  // Reached only when kind or method holds a value outside its enumeration.
  return E_INVALIDARG;
}

}  // namespace zelxml_tool
