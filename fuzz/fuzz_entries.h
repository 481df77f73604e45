// The entry functions of the fuzz targets: each runs one input through one
// reader (or the double formatter) of the module and checks what must hold
// for any input. They are called by the libFuzzer targets
// (fuzz/*_fuzzer.cpp) and, without libFuzzer, by the normal test suite,
// which replays the regression corpus and corrupted golden files through
// them (tests/fuzz/).
//
// Each returns an empty string when every check held, otherwise the
// description of the check that failed; the fuzz targets abort on it. A
// crash, a sanitizer report or a hang is a failure of its own.
//
// Files go to the sandbox (fuzz/fuzz_sandbox.h). For the thread that runs
// the inputs only.
#pragma once

#include <string>
#include <string_view>

namespace zelfuzz {

// The bytes as an XML document: parsed, and every element's tag, children,
// attributes and text read.
std::string RunXmlDocument(std::string_view bytes);

// The bytes as a temporary storage file: loaded into a storage that held
// an object, everything read, saved, loaded into a new storage and saved
// again. The second file must equal the first.
std::string RunTemporaryFile(std::string_view bytes);

// The bytes as the class file of class "Valve" of a store whose index names
// it: the store is loaded, the class and all it reaches read, the store
// saved to a new directory, loaded again and saved again; both saves must
// write the same files.
std::string RunClassFile(std::string_view bytes);

// The bytes as the index file of a store (class files and base storages it
// names are looked for in the sandbox only), then as for RunClassFile.
std::string RunIndexFile(std::string_view bytes);

// The bytes as an XML document read whole (XmlDocument) and with its
// OBJECTS element's children in runs of several sizes (XmlSplitDocument):
// statuses, error descriptions and every element, attribute and text the
// readers ask for must agree.
std::string RunXmlSplitDocument(std::string_view bytes);

// The bytes as the text of a double (when they are one) and as the bits of
// doubles, eight bytes each: the text of each must be what std::to_chars
// writes and read back as the same double.
std::string RunF64Text(std::string_view bytes);

// The bytes as a program of calls on a persistent and a temporary storage
// (fuzz/call_program.h): schema edits, objects made, owned and released,
// values of every type set and read, saves, saves into other directories
// and reloads. Every status must be the one the model of the store
// (fuzz/store_model.h) predicts, and each reload must read back what the
// model says the save kept.
std::string RunStoreCalls(std::string_view bytes);

}  // namespace zelfuzz
