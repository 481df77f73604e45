// The fixture of the class file tests: storages (the model's StorageDouble)
// whose index file lies in a fresh temporary directory, so that their
// classes read and write real class files there.
//
// A shell is a class as a loaded index registers it (id, name, base class
// name, not loaded yet); Reopen gives a second storage on the same directory
// with shells of the same classes, to read back what the first one saved.
// Storages go in TearDown, before the fixture checks that nothing leaked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "model/class.h"
#include "model/object.h"
#include "tests/model/storage_double.h"
#include "tests/support/module_test.h"
#include "tests/support/test_support.h"

namespace zeltest {

class ClassFileFixture : public ModuleTest {
 protected:
  ClassFileFixture();
  void TearDown() override;

  // The first storage.
  StorageDouble& storage() { return *storages_.front(); }
  // Another storage on the same directory.
  StorageDouble& AddStorage();
  // Destroys every storage now, before the test lets go of what it holds.
  void DropStorages() { storages_.clear(); }

  // A shell class registered in storage.
  comrt::ComPtr<zelxml::ZelXmlClass> Shell(StorageDouble& storage, const std::u16string& name,
                                           const std::u16string& base_name = u"");
  comrt::ComPtr<zelxml::ZelXmlClass> Shell(const std::u16string& name,
                                           const std::u16string& base_name = u"") {
    return Shell(storage(), name, base_name);
  }
  // A shell in storage with the id, name and base class name of like.
  comrt::ComPtr<zelxml::ZelXmlClass> ShellLike(StorageDouble& storage,
                                               const zelxml::ZelXmlClass& like);

  // The path of the class file of a class named name.
  std::string ClassFile(const std::string& name) const { return dir_.File(name + ".xml"); }
  void WriteClassFile(const std::string& name, const std::string& bytes);
  // The bytes WriteClassDocument makes for clazz.
  static std::string Written(const zelxml::ZelXmlClass& clazz);
  // The lines of the class's IzelLoadReport.
  static std::vector<std::u16string> Report(zelxml::ZelXmlClass* clazz);
  // Expects Written(clazz) to be the golden file's bytes, then reads the
  // golden file into a shell like clazz in a new storage (with shells of
  // every class of storage()) and expects it to write the same bytes, with
  // nothing skipped and nothing changed.
  void CheckGolden(const std::string& golden, const zelxml::ZelXmlClass& clazz);
  // The class element head for a class file of clazz:
  // "<zel><class id='..'><name>..</name><base>..</base>" without line ends.
  static std::string Head(const zelxml::ZelXmlClass& clazz);

  TempDir dir_;

 private:
  std::vector<std::unique_ptr<StorageDouble>> storages_;
};

// True when one of lines contains text.
bool HasLine(const std::vector<std::u16string>& lines, const std::u16string& text);

}  // namespace zeltest
