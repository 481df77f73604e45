// PostErrorInfo: builds a rich error object and posts it as the calling
// thread's current error information. Safe for any thread.
#pragma once

#include <new>
#include <string>
#include <string_view>

#include "comrt/types.h"

namespace zelxml {

// Posts an error whose description is text. The source is the ProgID
// registered for clsid, when there is one; help context and help file are
// set only when both are given. Returns status, or DISP_E_EXCEPTION when
// status is 0.
HRESULT PostErrorInfo(const CLSID& clsid, const char16_t* description, DWORD help_context,
                      const char16_t* help_file, const IID& iid, HRESULT status);

// As above, with the description taken from the module's string resources
// ("Unknown Error" when the id is unknown). A status of 0 becomes
// 0x80040000 | resource_id.
HRESULT PostErrorInfo(const CLSID& clsid, unsigned resource_id, DWORD help_context,
                      const char16_t* help_file, const IID& iid, HRESULT status);

// Posts an error whose description is text (UTF-8) for a failure of a
// method of iid on an object of class clsid, and returns status unchanged.
// A failure to post (memory) leaves the thread's error object as it was.
// The registry form of a GUID ("{...}") and the UTF-8 form of a name, for
// the texts of PostFailure. May throw std::bad_alloc.
std::string GuidForMessage(const GUID& guid);
std::string NameForMessage(std::u16string_view name);

HRESULT PostFailure(const CLSID& clsid, const IID& iid, HRESULT status,
                    std::string_view text) noexcept;

// PostFailure with the text that make_text() gives; when memory runs out
// while it is made, nothing is posted. Returns status either way.
template <class MakeText>
HRESULT PostFailureWith(const CLSID& clsid, const IID& iid, HRESULT status,
                        MakeText&& make_text) noexcept {
  try {
    return PostFailure(clsid, iid, status, make_text());
  } catch (const std::bad_alloc&) {
    return status;
  }
}

}  // namespace zelxml
