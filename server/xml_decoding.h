// Turns the bytes of an XML file into UTF-8 before it is parsed, so that the
// parser only ever sees one encoding.
//
// How the encoding is found:
//   - A byte order mark decides: UTF-8 (EF BB BF, removed), UTF-16 LE or BE.
//     Without one, a document that starts with "<" or "<?" in UTF-16 form
//     (3C 00 / 00 3C) is read as UTF-16 of that byte order.
//   - Otherwise the encoding named in the XML declaration decides:
//     UTF-8, ISO-8859-1 (Latin-1), US-ASCII and windows-1252, with their
//     usual aliases, in any letter case. Bytes above 0x7F in a document that
//     declares US-ASCII are read as Latin-1, so that nothing is lost. A
//     declaration of UTF-16 in a document stored with 8-bit units is
//     contradicted by its bytes and is treated as no declaration.
//   - A document that declares no encoding is read as UTF-8 when it is valid
//     UTF-8, and otherwise in the encoding its reader names: Latin-1 for the
//     class and index files (the form a writer that kept the low byte of
//     each 16-bit unit produced), windows-1252 for the temporary storage
//     file (whose writer used the default code page).
//   - A document that declares UTF-8 or carries its byte order mark and is
//     not valid UTF-8 is not decoded at all (kMalformedUtf8): reading it
//     with replacement characters would lose its bytes for good at the next
//     save, so it is as unreadable as a document that does not parse.
// The result is always valid UTF-8; unpaired UTF-16 surrogates become
// U+FFFD. The encoding declaration is left in the text; the parser ignores
// it.
//
// Plain functions without state; safe for any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelxml {

// What DecodeXmlText found.
enum class XmlTextForm {
  kUtf8,           // the bytes are valid UTF-8 from *utf8_start on (past a byte order mark)
  kConverted,      // *converted holds the document in UTF-8
  kUnsupported,    // *unsupported_encoding names the encoding the document declares
  kMalformedUtf8,  // declared or marked UTF-8, from *utf8_start on, and not valid UTF-8
};

// How a document that declares no encoding and is not valid UTF-8 is read.
enum class UndeclaredEncoding { kLatin1, kWindows1252 };

// Decodes the bytes of a file. A file that is UTF-8 already, as the store's
// own files are, is left where it is and not copied. May throw
// std::bad_alloc.
XmlTextForm DecodeXmlText(std::string_view bytes, UndeclaredEncoding undeclared,
                          std::size_t* utf8_start, std::string* converted,
                          std::string* unsupported_encoding);

// Whether text is strict UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF. ASCII, the whole of the store's own files, is passed over
// a block at a time.
bool IsValidUtf8(std::string_view text);

// The length of the longest start of text that is strict UTF-8: the offset
// of the first sequence that is not (text.size() when there is none).
std::size_t ValidUtf8Length(std::string_view text);

// For a reader that takes a file in parts: whether DecodeXmlText would leave
// the file as it is (kUtf8) if all of its bytes are valid UTF-8, known from
// head, its first bytes (the whole file when whole is true), and *utf8_start
// then. False also when head is too short to tell: it must hold six bytes
// and, when it starts with an XML declaration, the declaration's end.
bool IsUtf8WhenValid(std::string_view head, bool whole, std::size_t* utf8_start);

}  // namespace zelxml
