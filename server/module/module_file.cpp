#include "server/module/module_file.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <new>

#include "comrt/platform.h"

namespace zelxml {
namespace {

// The program's own file: the loader records no name for it.
HRESULT ProgramFileName(std::string* path) {
  std::string buffer(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return E_FAIL;
  buffer.resize(static_cast<std::size_t>(length));
  *path = std::move(buffer);
  return S_OK;
}

}  // namespace

HRESULT ModuleFileName(std::string* path) {
  try {
    Dl_info info;
    link_map* module = nullptr;
    if (::dladdr1(reinterpret_cast<void*>(&ModuleFileName), &info,
                  reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
        !module || !module->l_name) {
      return E_FAIL;
    }
    if (module->l_name[0] == '\0') return ProgramFileName(path);
    // A module found through a relative search path has a relative name; it
    // is taken against the current working directory.
    return comrt::GetFullPath(module->l_name, path);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace zelxml
