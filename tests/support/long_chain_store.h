// Writes a store whose one class, Link, owns a chain of objects: the class's
// reference Head names the first link and each link's reference Next names
// the next, so that releasing, walking, checking or dumping it meets a chain
// as long as count. The files are written as text, one object after the
// other, without the module.
#pragma once

#include <cstdio>
#include <string>

#include "tests/support/test_support.h"

namespace zeltest {

inline constexpr char kChainClassId[] = "c4a10000-0000-4000-8000-000000000001";
inline constexpr unsigned long kChainNext = 1;  // Next, the link's reference
inline constexpr unsigned long kChainHead = 3;  // Head, the class's reference

// The object id of link i.
inline std::string ChainLinkId(std::size_t i) {
  char id[48];
  std::snprintf(id, sizeof id, "c4a20000-0000-4000-8000-%012zx", i);
  return id;
}

// Writes index.xml and Link.xml into directory; returns the index's path,
// or an empty string when a file cannot be written.
inline std::string WriteLongChainStore(const std::string& directory, std::size_t count) {
  const std::string index =
      "<?xml version='1.0'?>\r\n<index version='0' id='c4a30000-0000-4000-8000-000000000001'>\r\n"
      " <generator>\r\n  <header></header>\r\n  <source></source>\r\n  <constants></constants>\r\n"
      "  <library></library>\r\n  <prefix></prefix>\r\n </generator>\r\n <paths>\r\n </paths>\r\n "
      "<enumerations>\r\n </enumerations>\r\n <items>\r\n  <item>\r\n   <name>Link</name>\r\n   "
      "<id>" +
      std::string(kChainClassId) +
      "</id>\r\n   <base></base>\r\n  </item>\r\n </items>\r\n</index>\r\n";
  auto meta = [](int id, const char* name, const char* type) {
    return "   <meta-attribute id='" + std::to_string(id) + "'>\r\n    <name>" + name +
           "</name>\r\n    <storage>dynamic</storage>\r\n    <comment></comment>\r\n    <type>" +
           type + "</type>\r\n   </meta-attribute>\r\n";
  };
  auto reference = [](unsigned long aid, const std::string& id) {
    return "   <attribute id='" + std::to_string(aid) + "'>\r\n    <reference>" + id +
           "</reference>\r\n   </attribute>\r\n";
  };
  std::string text = "<?xml version='1.0'?>\r\n<zel>\r\n <class id='" + std::string(kChainClassId) +
                     "' neoid='1'>\r\n  <name>Link</name>\r\n  <base></base>\r\n"
                     "  <meta-attributes>\r\n" +
                     meta(1, "Next", "reference") + meta(2, "Links", "reference-array") +
                     meta(3, "Head", "reference") + "  </meta-attributes>\r\n  <attributes>\r\n" +
                     reference(kChainHead, ChainLinkId(0)) + "  </attributes>\r\n </class>\r\n" +
                     " <objects>\r\n";
  text.reserve(text.size() + count * 260);
  for (std::size_t i = 0; i < count; ++i) {
    text += "  <object id='" + ChainLinkId(i) + "' class='" + kChainClassId +
            "'>\r\n   <attributes>\r\n";
    // The last link names no one, as a writer of the store puts it.
    text += reference(kChainNext,
                      i + 1 < count ? ChainLinkId(i + 1) : "00000000-0000-0000-0000-000000000000");
    text += "   </attributes>\r\n  </object>\r\n";
  }
  text += " </objects>\r\n</zel>\r\n";
  const std::string index_path = directory + "/index.xml";
  if (!WriteFile(index_path, index) || !WriteFile(directory + "/Link.xml", text)) return "";
  return index_path;
}

}  // namespace zeltest
