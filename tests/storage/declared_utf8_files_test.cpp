// Files that declare UTF-8 (or carry its byte order mark) and hold bytes
// that are not UTF-8: the class file, the index and the temporary storage
// file are not well-formed, with the position of the first bad byte in the
// error object, and a class whose file is such is never written over.
#include <gtest/gtest.h>

#include <string>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/test_support.h"
#include "zelxml/module.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

const GUID kPumpId = Guid("c0000000-0000-0000-0000-000000000001");
const GUID kValveId = Guid("c0000000-0000-0000-0000-000000000002");
constexpr ULONG kRating = 1;

// The files of the table: one of the heads, then the root on line 2 and the
// bad sequence on line 3 at column 7, after a valid two-byte character.
const char* const kHeads[] = {
    "<?xml version='1.0' encoding='UTF-8'?>\r\n",
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n",
    "<?xml version='1.0' encoding='Utf-8'?>\r\n",
    "\xEF\xBB\xBF<?xml version='1.0'?>\r\n",
};
const struct {
  const char* name;
  const char* bytes;
} kBadSequences[] = {
    {"overlong", "\xC0\xAF"},  {"surrogate", "\xED\xA0\x80"},
    {"truncated", "\xE4\xB8"}, {"stray continuation", "\x80"},
    {"byte 0xFF", "\xFF"},     {"overlong three bytes", "\xE0\x9F\xBF"},
};

std::string BadFile(const char* head, const char* root, const char* bad) {
  return std::string(head) + "<" + root + ">\r\n  <x>\xC3\xA9" + bad + "</x>\r\n</" + root +
         ">\r\n";
}
constexpr char kBadFilePosition[] = "at line 3, column 7";

// Loads path into object through IPersistFile: HRESULT_INVALID_DATA, and an
// error object that names the file and the position.
void ExpectNotWellFormed(IUnknown* object, const std::string& path, const std::string& position) {
  ComPtr<IPersistFile> file;
  ASSERT_EQ(object->QueryInterface(IID_IPersistFile, file.OutVoid()), S_OK);
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(file->Load(U16(path).c_str(), 0), HRESULT_INVALID_DATA);
  const std::string description = TakeErrorDescription();
  EXPECT_NE(description.find(path + " " + position + ": Invalid UTF-8 sequence"), std::string::npos)
      << description;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(StorageTest, IndexAndTemporaryFilesThatAreNotTheirDeclaredUtf8AreNotWellFormed) {
  TempDir dir;
  for (const char* head : kHeads) {
    for (const auto& bad : kBadSequences) {
      SCOPED_TRACE(std::string(head) + bad.name);
      ASSERT_TRUE(WriteFile(dir.File("index.xml"), BadFile(head, "index", bad.bytes)));
      ExpectNotWellFormed(NewStorage().Get(), dir.File("index.xml"), kBadFilePosition);

      ASSERT_TRUE(WriteFile(dir.File("temporary.xml"), BadFile(head, "tarn", bad.bytes)));
      ComPtr<IClassFactory> factory;
      ASSERT_EQ(
          DllGetClassObject(CLSID_ZelXmlTemporaryStorage, IID_IClassFactory, factory.OutVoid()),
          S_OK);
      ComPtr<IzelStorage> temporary;
      ASSERT_EQ(factory->CreateInstance(nullptr, IID_IzelStorage, temporary.OutVoid()), S_OK);
      ExpectNotWellFormed(temporary.Get(), dir.File("temporary.xml"), kBadFilePosition);
    }
  }
}

TEST_F(StorageTest, AClassFileThatIsNotItsDeclaredUtf8IsNotWellFormedAndNotWrittenOver) {
  for (const char* head : kHeads) {
    for (const auto& bad : kBadSequences) {
      SCOPED_TRACE(std::string(head) + bad.name);
      TempDir dir;
      {
        ComPtr<IzelStorageEx> storage = NewStorage();
        ComPtr<IzelClassEx> pump = Define(storage.Get(), kPumpId, 20, "Pump");
        DefineAttribute(pump.Get(), kRating, "Rating", zelI32Type);
        ComPtr<IzelClassEx> valve = Define(storage.Get(), kValveId, 22, "Valve");
        DefineAttribute(valve.Get(), kRating, "Rating", zelI32Type);
        ASSERT_EQ(SaveTo(storage.Get(), dir.File("index.xml"), true), S_OK);
      }
      // The class file as saved, with the head and the bad sequence in its
      // comment, on line 9 after "  <comment>" and a two-byte character.
      const std::string valve_file = Replaced(
          Replaced(ReadFile(dir.File("Valve.xml")), "<?xml version='1.0'?>\r\n", head),
          "<comment></comment>", std::string("<comment>\xC3\xA9") + bad.bytes + "</comment>");
      ASSERT_TRUE(WriteFile(dir.File("Valve.xml"), valve_file));

      ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("index.xml"));
      ASSERT_TRUE(storage);
      ComPtr<IzelClassEx> valve;
      ASSERT_EQ(storage->GetClassByName(u"Valve", valve.Out()), S_OK);
      ExpectNotWellFormed(valve.Get(), dir.File("Valve.xml"), "at line 9, column 13");
      // Changes to the class that could not be read and to the other one, then
      // a save: the other class is written, the unread file stays as it was.
      ComPtr<IzelMetaAttributeEx> flow;
      valve->DefineAttribute(2, u"Flow", zelF64Type, zelDynamicStorage, 0, flow.Out());
      ComPtr<IzelClassEx> pump;
      ASSERT_EQ(storage->GetClassByName(u"Pump", pump.Out()), S_OK);
      ASSERT_EQ(pump->SetI32(kRating, 41), S_OK);
      SaveInPlace(storage.Get(), false);
      EXPECT_EQ(ReadFile(dir.File("Valve.xml")), valve_file);
      ComPtr<IzelStorageEx> reloaded = LoadedStorage(dir.File("index.xml"));
      ASSERT_TRUE(reloaded);
      ComPtr<IzelClassEx> saved_pump;
      ASSERT_EQ(reloaded->GetClassByName(u"Pump", saved_pump.Out()), S_OK);
      LONG rating = 0;
      EXPECT_EQ(saved_pump->GetI32(kRating, &rating), S_OK);
      EXPECT_EQ(rating, 41);
    }
  }
}

}  // namespace
}  // namespace zeltest
