// GUID generation and the two text forms of a GUID: the 36-character form
// 8-4-4-4-12 and the braced registry form. Parsing and formatting work in
// place, without allocating.
#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "comrt/platform.h"
#include "comrt/runtime.h"

namespace {

constexpr int kUuidChars = 36;
constexpr int kRegistryFormChars = kUuidChars + 2;  // with braces, without terminator

// Fills buffer from the kernel's generator, retrying short and interrupted
// reads.
HRESULT FillRandom(void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t got = getrandom(bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return comrt::StatusFromErrno(errno);
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return S_OK;
}

template <class Char>
int HexValue(Char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads digits hexadecimal digits; stops at the first non-digit, so a
// terminator ends the read without running past it.
template <class Char>
bool ReadHex(const Char* text, int digits, std::uint32_t* value) {
  std::uint32_t result = 0;
  for (int i = 0; i < digits; ++i) {
    int digit = HexValue(text[i]);
    if (digit < 0) return false;
    result = (result << 4) | static_cast<std::uint32_t>(digit);
  }
  *value = result;
  return true;
}

// Parses the 8-4-4-4-12 form at text; the character after it is not read.
template <class Char>
bool ParseUuid(const Char* text, GUID* guid) {
  std::uint32_t data1, data2, data3, clock_seq;
  if (!ReadHex(text, 8, &data1) || text[8] != '-' || !ReadHex(text + 9, 4, &data2) ||
      text[13] != '-' || !ReadHex(text + 14, 4, &data3) || text[18] != '-' ||
      !ReadHex(text + 19, 4, &clock_seq) || text[23] != '-') {
    return false;
  }
  GUID parsed;
  parsed.Data1 = data1;
  parsed.Data2 = static_cast<std::uint16_t>(data2);
  parsed.Data3 = static_cast<std::uint16_t>(data3);
  parsed.Data4[0] = static_cast<std::uint8_t>(clock_seq >> 8);
  parsed.Data4[1] = static_cast<std::uint8_t>(clock_seq);
  for (int i = 0; i < 6; ++i) {
    std::uint32_t byte;
    if (!ReadHex(text + 24 + 2 * i, 2, &byte)) return false;
    parsed.Data4[2 + i] = static_cast<std::uint8_t>(byte);
  }
  *guid = parsed;
  return true;
}

void WriteHex(std::uint32_t value, int digits, LPOLESTR out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<OLECHAR>(kDigits[value & 0xF]);
    value >>= 4;
  }
}

}  // namespace

extern "C" {

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_POINTER;
  GUID random;
  HRESULT hr = FillRandom(&random, sizeof(random));
  if (FAILED(hr)) return hr;
  random.Data3 = static_cast<std::uint16_t>((random.Data3 & 0x0FFF) | 0x4000);   // version 4
  random.Data4[0] = static_cast<std::uint8_t>((random.Data4[0] & 0x3F) | 0x80);  // RFC 4122
  *guid = random;
  return S_OK;
}

// Failures are reported as statuses, like the other RPC statuses here.
LONG UuidCreate(GUID* guid) { return CoCreateGuid(guid); }

LONG UuidFromStringA(const char* text, GUID* guid) {
  if (!text || !guid) return RPC_S_INVALID_STRING_UUID;
  GUID parsed;
  if (!ParseUuid(text, &parsed) || text[kUuidChars] != '\0') return RPC_S_INVALID_STRING_UUID;
  *guid = parsed;
  return 0;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int max_chars) {
  if (!buffer || max_chars < kRegistryFormChars + 1) return 0;
  buffer[0] = u'{';
  WriteHex(guid.Data1, 8, buffer + 1);
  buffer[9] = u'-';
  WriteHex(guid.Data2, 4, buffer + 10);
  buffer[14] = u'-';
  WriteHex(guid.Data3, 4, buffer + 15);
  buffer[19] = u'-';
  WriteHex(guid.Data4[0], 2, buffer + 20);
  WriteHex(guid.Data4[1], 2, buffer + 22);
  buffer[24] = u'-';
  for (int i = 0; i < 6; ++i) WriteHex(guid.Data4[2 + i], 2, buffer + 25 + 2 * i);
  buffer[37] = u'}';
  buffer[38] = u'\0';
  return kRegistryFormChars + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  if (!text || text[0] != u'{') return CO_E_CLASSSTRING;
  CLSID parsed;
  if (!ParseUuid(text + 1, &parsed) || text[kUuidChars + 1] != u'}' ||
      text[kRegistryFormChars] != u'\0') {
    return CO_E_CLASSSTRING;
  }
  *clsid = parsed;
  return S_OK;
}

}  // extern "C"
