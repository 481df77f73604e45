// PostErrorInfo: builds a rich error object and posts it as the calling
// thread's current error information. Safe for any thread.
#pragma once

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

}  // namespace zelxml
