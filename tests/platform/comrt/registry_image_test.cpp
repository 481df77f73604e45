/*
 * Exercises the key tree of comrt::RegistryImage and its text form. Images are built with Create
 * or Parse, then checked through Serialize, Find, SubkeyNames and DeleteTree, or compared as a
 * whole with a second image, so many checks rest on the equality of images. Paths join their
 * components with a backslash, and an empty path given to SubkeyNames lists the top level.
 * References returned by Create point into the image, and the tests write values through them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comrt/registry.h"

namespace {

using comrt::RegistryImage;
using comrt::RegistryKey;

// Sends an image through Serialize and Parse. A failed parse is reported here without ending the
// test, so the caller's comparison still runs on whatever was parsed.
RegistryImage Reparse(const RegistryImage& image) {
  RegistryImage parsed;
  EXPECT_EQ(RegistryImage::Parse(image.Serialize(), &parsed), S_OK);
  return parsed;
}

TEST(RegistryImage, SerializesInRegExportStyle) {
  RegistryImage image;
  RegistryKey& server =
      image.Create("CLSID\\{0123ABCD-4567-89EF-FEDC-BA9876543210}\\InprocServer32");
  // The apostrophe and the slashes are written as they are, but the single backslash before zel.so
  // comes out doubled.
  server.default_value = "/opt/it's here/lib\\zel.so";
  server.values["ThreadingModel"] = "Free";
  image.Create("Zel.Storage").default_value = "Tarn \"XML\" Storage";

  // One Create call yields sections for both parents as well. A key without values is a bare
  // header line, the default value is written as @, and a blank line comes before each section.
  EXPECT_EQ(image.Serialize(),
            "Zel Registry Editor Version 1.0\n"
            "\n"
            "[CLSID]\n"
            "\n"
            "[CLSID\\{0123ABCD-4567-89EF-FEDC-BA9876543210}]\n"
            "\n"
            "[CLSID\\{0123ABCD-4567-89EF-FEDC-BA9876543210}\\InprocServer32]\n"
            "@=\"/opt/it's here/lib\\\\zel.so\"\n"
            "\"ThreadingModel\"=\"Free\"\n"
            "\n"
            "[Zel.Storage]\n"
            "@=\"Tarn \\\"XML\\\" Storage\"\n");
}

TEST(RegistryImage, AwkwardValuesRoundTrip) {
  // The explicit length of 8 keeps the bytes after the NUL, which a plain literal would lose. The
  // last entry holds real backslashes, so it must not come back as the letter A and a line break.
  const std::string kValues[] = {
      "",
      "it's",
      "back\\slash\\",
      "\\\"",
      "quote\"inside\"",
      "\"]",
      "caf\xC3\xA9 \xF0\x9F\x98\x80",
      "line\nbreak\r\nand\ttab",
      std::string("nul\0byte", 8),
      "\x01\x1F\x7F",
      "\xFF\xFE not UTF-8",
      "  padded  ",
      "=@=\"x\"=",
      "\\x41 \\n",
  };
  RegistryImage image;
  int index = 0;
  for (const std::string& value : kValues) {
    // The path holds a closing bracket of its own, so a reader that ended the section name at the
    // first one would cut it short. The index keeps the keys apart.
    std::string path = "Awkward\\k" + std::to_string(index++) + " ]['; \xC3\xA9";
    RegistryKey& key = image.Create(path);
    key.default_value = value;
    // The same text serves as name and data. For the empty string this makes an entry with an
    // empty name, which has to come back in values.
    key.values[value] = value;
    key.values["name " + value] = "";
  }
  EXPECT_EQ(Reparse(image), image);
  RegistryImage empty;
  EXPECT_EQ(Reparse(empty), empty);
}

TEST(RegistryImage, ParsesHandWrittenText) {
  // Blank lines, comments and a byte order mark may precede the header, and line ends may be
  // mixed. A line that cannot be read is dropped alone, while a bad section line also drops the
  // values under it, up to the next good section.
  const std::string kText =
      "\xEF\xBB\xBF\r\n"
      "; written by hand\r\n"
      "Zel Registry Editor Version 1.0\r\n"
      "\"Orphan\"=\"before any section\"\n"
      "[Zel.Class]  \r\n"
      "  @ = \"Tarn XML Storage Class\"\t\n"
      "\"Bad\"=\"unknown \\q escape\"\n"
      "\"NoEquals\" \"x\"\n"
      "\"Dword\"=dword:00000001\n"
      "\"Trailing\"=\"x\" junk\n"
      "\"Hex\"=\"\\x41\\x4a\"\n"
      "\"Dup\"=\"first\"\n"
      "\"dup\"=\"second\"\n"
      "[Bad\\\\Path]\n"
      "\"Lost\"=\"belongs to no key\"\n"
      "[ZEL.CLASS]\n"
      "\"Merged\"=\"yes\"\n"
      "[Unclosed\n"
      "\"AlsoLost\"=\"x\"\n";
  RegistryImage image;
  ASSERT_EQ(RegistryImage::Parse(kText, &image), S_OK);

  RegistryImage expected;
  RegistryKey& key = expected.Create("Zel.Class");
  key.default_value = "Tarn XML Storage Class";
  // The escapes \x41 and \x4a are the letters A and J.
  key.values["Hex"] = "AJ";
  // Dup and dup name one value, and the later line wins.
  key.values["Dup"] = "second";
  // [ZEL.CLASS] reopens the key made by [Zel.Class] instead of starting another.
  key.values["Merged"] = "yes";
  EXPECT_EQ(image, expected);
  // Neither the path with an empty component nor the unclosed section left a key behind.
  EXPECT_EQ(image.SubkeyNames(""), std::vector<std::string>{"Zel.Class"});
}

TEST(RegistryImage, RequiresTheHeaderUnlessEmpty) {
  RegistryImage image;
  // This key tells an image left alone from one that was cleared.
  image.Create("Kept");
  EXPECT_EQ(RegistryImage::Parse("[CLSID]\n@=\"x\"\n", &image), REGDB_E_READREGDB);
  EXPECT_EQ(RegistryImage::Parse("Windows Registry Editor Version 5.00\n", &image),
            REGDB_E_READREGDB);
  EXPECT_NE(image.Find("Kept"), nullptr);  // untouched by a failed parse

  EXPECT_EQ(RegistryImage::Parse(" \n\r\n; nothing here\n", &image), S_OK);
  // A successful parse replaces the old content, so Kept is gone.
  EXPECT_EQ(image, RegistryImage());
  EXPECT_EQ(RegistryImage::Parse("", nullptr), E_POINTER);
}

TEST(RegistryImage, KeyAndValueNamesIgnoreAsciiCase) {
  RegistryImage image;
  RegistryKey& key = image.Create("CLSID\\{ABCDEF}\\InprocServer32");
  key.values["ThreadingModel"] = "Apartment";
  // Create on an existing path returns the same key object, whatever the letter case.
  EXPECT_EQ(&image.Create("clsid\\{abcdef}\\INPROCSERVER32"), &key);
  // This finds the existing entry: the data changes and the first spelling of the name stays.
  key.values["threadingmodel"] = "Free";
  ASSERT_EQ(key.values.size(), 1u);
  EXPECT_EQ(key.values.begin()->first, "ThreadingModel");
  EXPECT_EQ(key.values.begin()->second, "Free");

  EXPECT_EQ(image.Find("Clsid\\{AbcDef}\\inprocserver32"), &key);
  EXPECT_EQ(image.Find("CLSID\\{ABCDEF}\\InprocServer3"), nullptr);
  // Only ASCII letters fold.
  image.Create("\xC3\x89t\xC3\xA9");
  // The stored name starts with the bytes C3 89 and this one with C3 A9, the capital and small
  // form of one accented letter.
  EXPECT_EQ(image.Find("\xC3\xA9t\xC3\xA9"), nullptr);
  EXPECT_EQ(image.SubkeyNames(""), (std::vector<std::string>{"CLSID", "\xC3\x89t\xC3\xA9"}));
}

TEST(RegistryImage, CreateMakesParentsFirst) {
  RegistryImage image;
  image.Create("A\\B\\C");
  // The lower-case parents match A\B, so D lands beside C and the text keeps the first spellings.
  image.Create("a\\b\\D");
  EXPECT_NE(image.Find("A"), nullptr);
  EXPECT_NE(image.Find("A\\B"), nullptr);
  EXPECT_EQ(image.SubkeyNames("a\\b"), (std::vector<std::string>{"C", "D"}));
  EXPECT_EQ(image.Serialize(),
            "Zel Registry Editor Version 1.0\n\n[A]\n\n[A\\B]\n\n[A\\B\\C]\n\n[A\\B\\D]\n");
}

TEST(RegistryImage, DeleteTreeRemovesTheKeyAndAllBelow) {
  RegistryImage image;
  ASSERT_EQ(RegistryImage::Parse("Zel Registry Editor Version 1.0\n"
                                 "[CLSID]\n"
                                 "[CLSID\\{A}]\n"
                                 "[CLSID\\{A}\\InprocServer32]\n"
                                 "[CLSID\\{AB}]\n"
                                 "[CLSID\\{B}]\n"
                                 "[Orphan\\Child\\Grandchild]\n",
                                 &image),
            S_OK);
  EXPECT_TRUE(image.DeleteTree("clsid\\{a}"));
  EXPECT_EQ(image.SubkeyNames("CLSID"), (std::vector<std::string>{"{AB}", "{B}"}));
  EXPECT_EQ(image.Find("CLSID\\{A}\\InprocServer32"), nullptr);
  // The key is already gone, and deleting nothing returns false.
  EXPECT_FALSE(image.DeleteTree("CLSID\\{A}"));

  // Keys below a key that has no section of its own go too.
  EXPECT_EQ(image.SubkeyNames("Orphan"), std::vector<std::string>{"Child"});
  EXPECT_TRUE(image.DeleteTree("Orphan"));
  EXPECT_TRUE(image.SubkeyNames("Orphan").empty());

  // An empty path does not stand for the whole tree, and a trailing backslash is not read as CLSID
  // itself.
  EXPECT_FALSE(image.DeleteTree(""));
  EXPECT_FALSE(image.DeleteTree("CLSID\\"));
  EXPECT_NE(image.Find("CLSID\\{B}"), nullptr);
}

TEST(RegistryImage, ValidKeyPaths) {
  struct Case {
    std::string path;
    bool valid;
  };
  // Each component needs at least one character, and control characters, NUL and DEL included, are
  // refused. Spaces, brackets and non-ASCII bytes are allowed.
  const Case kCases[] = {
      {"CLSID", true},         {"CLSID\\{A}\\InprocServer32", true},
      {"Zel.Storage.1", true}, {" spaced ]name[ ", true},
      {"caf\xC3\xA9", true},   {"", false},
      {"\\CLSID", false},      {"CLSID\\", false},
      {"CLSID\\\\{A}", false}, {"line\nbreak", false},
      {"tab\there", false},    {std::string("nul\0", 4), false},
      {"del\x7F", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(RegistryImage::IsValidKeyPath(c.path), c.valid);
  }
  RegistryImage image;
  image.Create("Good");
  EXPECT_TRUE(image.AllKeyPathsValid());
  // Create takes a malformed path without complaint, so AllKeyPathsValid is what finds it.
  image.Create("Bad\\");
  EXPECT_FALSE(image.AllKeyPathsValid());
}

}  // namespace
