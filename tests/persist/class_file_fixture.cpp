/*
 * Builds storages, class shells and class files in one temporary directory, and checks that a
 * class survives the way through its file. A test defines a class in one storage, has its bytes
 * written, and reads them into a shell of the same id and name in another storage; the two share
 * nothing but the directory. CheckGolden runs that whole path against a stored file. The storages
 * own their classes' registration, so they are cleared before the base fixture's TearDown runs.
 */
#include "tests/persist/class_file_fixture.h"

#include <gtest/gtest.h>

#include "comrt/platform.h"
#include "persist/class_file.h"
#include "persist/xml_output.h"
#include "tests/model/model_helpers.h"
#include "zelutils/zelutils.h"

namespace zeltest {

using comrt::ComPtr;
using zelxml::ZelXmlClass;

// storage() returns the front of the vector, so one storage has to exist before a test body
// starts.
ClassFileFixture::ClassFileFixture() { AddStorage(); }

void ClassFileFixture::TearDown() {
  storages_.clear();
  ModuleTest::TearDown();
}

StorageDouble& ClassFileFixture::AddStorage() {
  storages_.push_back(std::make_unique<StorageDouble>());
  storages_.back()->file_name = comrt::Utf8ToUtf16(dir_.File("index.xml"));
  return *storages_.back();
}

ComPtr<ZelXmlClass> ClassFileFixture::Shell(StorageDouble& storage, const std::u16string& name,
                                            const std::u16string& base_name) {
  // Defining a class sets it up as new content; the flags are reset so that its first use loads
  // the file, and a later dirty flag comes from the test's own actions.
  ComPtr<ZelXmlClass> clazz = storage.DefineNamingBase(name, base_name);
  clazz->SetLoaded(false);
  clazz->MarkDirty(false);
  storage.dirty = false;
  return clazz;
}

ComPtr<ZelXmlClass> ClassFileFixture::ShellLike(StorageDouble& storage, const ZelXmlClass& like) {
  ComPtr<ZelXmlClass> clazz = Shell(storage, like.Fields().name, like.Fields().base_class_name);
  clazz->MutableFields().class_id = like.Fields().class_id;
  return clazz;
}

void ClassFileFixture::WriteClassFile(const std::string& name, const std::string& bytes) {
  ASSERT_TRUE(WriteFile(ClassFile(name), bytes));
}

std::string ClassFileFixture::Written(const ZelXmlClass& clazz) {
  zelxml::XmlOutput out;
  EXPECT_EQ(zelxml::WriteClassDocument(clazz, &out), S_OK);
  EXPECT_EQ(out.status(), S_OK);
  return out.bytes();
}

void ClassFileFixture::CheckGolden(const std::string& golden, const ZelXmlClass& clazz) {
  SCOPED_TRACE(golden);
  const std::string bytes = ReadFile(DataFile("class_file/" + golden));
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(Written(clazz), bytes);

  StorageDouble& other = AddStorage();
  ComPtr<ZelXmlClass> shell;
  // Shells are made for the other classes too, and the one under test is picked out by pointer
  // identity, not by name.
  for (const auto& entry : storage().classes) {
    ComPtr<ZelXmlClass> made = ShellLike(other, *entry);
    if (entry.Get() == &clazz) shell = made;
  }
  ASSERT_TRUE(shell);
  WriteClassFile(comrt::Utf16ToUtf8(clazz.Fields().name), bytes);
  ASSERT_EQ(shell->EnsureLoaded(), S_OK);
  EXPECT_EQ(Report(shell.Get()), std::vector<std::u16string>{});
  EXPECT_EQ(shell->IsDirty(), S_FALSE);
  EXPECT_EQ(Written(*shell), bytes);
}

std::vector<std::u16string> ClassFileFixture::Report(ZelXmlClass* clazz) {
  comrt::ComPtr<IzelLoadReport> report;
  EXPECT_EQ(clazz->QueryInterface(IID_IzelLoadReport, report.OutVoid()), S_OK);
  ULONG total = 0;
  // Asking for 0 elements with a null array yields just the total, which sizes the array for the
  // second call.
  if (!report || FAILED(report->GetSkippedElements(0, nullptr, &total))) return {};
  std::vector<LPOLESTR> texts(total);
  ULONG fetched = 0;
  EXPECT_EQ(report->GetSkippedElements(total, texts.data(), &fetched), S_OK);
  std::vector<std::u16string> lines;
  for (LPOLESTR text : texts) lines.push_back(Take(text));
  return lines;
}

std::string ClassFileFixture::Head(const ZelXmlClass& clazz) {
  char* id = zelGuidToString(clazz.Fields().class_id);
  std::string head = "<zel><class id='" + std::string(id) + "'><name>" +
                     comrt::Utf16ToUtf8(clazz.Fields().name) + "</name><base>" +
                     comrt::Utf16ToUtf8(clazz.Fields().base_class_name) + "</base>";
  // The id was copied into head above, so its buffer can go back to the library that allocated it.
  zelFree(id);
  return head;
}

bool HasLine(const std::vector<std::u16string>& lines, const std::u16string& text) {
  for (const auto& line : lines) {
    if (line.find(text) != std::u16string::npos) return true;
  }
  return false;
}

}  // namespace zeltest
