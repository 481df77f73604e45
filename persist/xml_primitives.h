// The small routines that every reader and writer of the store's files
// shares: finding children and reading their texts and attributes, turning
// text to narrow UTF-8, reading GUID texts, escaping and writing data text,
// and two string routines for out parameters and paths.
//
// Reading: tag names are passed in upper case ("NAME", "CLASS"), since the
// object model reports and matches tags that way; attribute names match in
// any case. A text that may be absent is a std::optional.
//
// Writing data text: EscapeXmlText replaces "&", "<" and ">" with their
// entities (quotes stay, so data text goes into element content only), and
// WriteLowBytes appends the result as pure ASCII:
//   - U+0020 to U+007F, TAB and LF as they are;
//   - CR as "&#13;", so that it survives the line-end normalisation of XML;
//   - every character above U+007F as one hexadecimal character reference
//     per code point ("&#xE9;", a surrogate pair as one "&#x1F600;");
//   - what XML 1.0 cannot carry even as a reference (the other C0 controls,
//     U+FFFE, U+FFFF) and unpaired surrogates as "&#xFFFD;", the replacement
//     character; no well-formed file can hold them, and dropping them would
//     lose the position of the damage.
// Any XML reader therefore reads back exactly the text that was written,
// except for those replaced characters.
//
// Plain functions without state; safe for any thread. Routines that return a
// status report std::bad_alloc as E_OUTOFMEMORY; the others may throw it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "comrt/types.h"
#include "model/stored_text.h"
#include "server/xml_document.h"

namespace zelxml {

// S_OK: *text becomes the attribute's value. S_FALSE (no such attribute) or
// a failure: *text is left as it was.
HRESULT ReadXmlAttribute(const XmlElement& element, std::u16string_view name,
                         std::optional<std::u16string>* text);

// *child is cleared first. E_FAIL when the element has no child at index.
HRESULT GetChildElementAt(const XmlElement& element, std::size_t index, XmlElement* child);

// *child is cleared first; the first child with the tag. E_FAIL when there
// is none.
HRESULT FindChildElement(const XmlElement& element, std::u16string_view upper_tag,
                         XmlElement* child);

// The text of the first of children with the tag: E_FAIL when there is none
// (*text untouched); an empty element gives an empty text and S_OK.
HRESULT ReadCollectionText(const XmlChildren& children, std::u16string_view upper_tag,
                           std::u16string* text);
// ReadCollectionText over the element's children.
HRESULT ReadChildText(const XmlElement& element, std::u16string_view upper_tag,
                      std::u16string* text);

// True when both are absent; false when only one is; otherwise whether the
// text equals the UTF-8 literal converted to UTF-16, code unit by code unit
// (case matters).
bool TextEqualsAnsi(std::optional<std::u16string_view> text, const char* literal);

// The text in UTF-8 (unpaired surrogates become U+FFFD); absent in, absent
// out. Narrow texts feed the text-form readers of zelutils.
std::optional<std::string> WideToAnsi(std::optional<std::u16string_view> text);

// GUID texts read straight from UTF-8 views, without a terminated copy; the
// loads read two to four GUIDs per object.
// ParseGuidText takes exactly what UuidFromStringA takes: the 36-character
// form 8-4-4-4-12, hexadecimal digits in any letter case, nothing around it.
bool ParseGuidText(std::string_view text, GUID* guid);
// What zelGuidFromString gives for the text: the 36-character form with
// ASCII white space around it allowed, GUID_NULL for anything else.
GUID GuidValueFromText(std::string_view text);

// A copy of text with "&", "<" and ">" replaced by "&amp;", "&lt;" and "&gt;".
std::u16string EscapeXmlText(std::u16string_view text);

// Appends text to out as described at the top of this file.
void WriteLowBytes(std::string* out, std::u16string_view text);

// The most bytes that WriteDataText writes per code unit of its text.
inline constexpr std::size_t kDataTextBytesPerUnit = 8;
// Writes at out, in one pass, what WriteLowBytes(EscapeXmlText(text)) would
// append, and returns the end of it. out has room for kDataTextBytesPerUnit
// bytes per code unit of text, in either form.
char* WriteDataText(char* out, const StoredText& text);

// The part of path before its last "/", without it; the whole path when it
// has none (so "/index.xml" gives "").
std::u16string DirectoryOfPath(std::u16string_view path);

}  // namespace zelxml
