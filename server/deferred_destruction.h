// Destruction without recursion. The last Release of a module object deletes
// it, and its destructor releases what it owns: an object owning the next of
// a chain, a storage its base storages, a class its objects. Done directly,
// each level of such a chain is a level of the stack, and a long chain
// overflows it. Here the deletion that a Release asks for while another
// deletion is running on the same thread waits in a worklist instead; the
// outermost deletion drains the worklist before it returns. So by the time
// the outermost Release returns, everything it let go of is gone, exactly as
// before, and the stack holds one destructor at a time whatever the depth.
//
// Inside a destructor, an object released there is deleted after the
// destructor has finished, not during it; destructors therefore reach what
// they release through weak links only (as every back-link of the module
// is). A waiting object can still be reached through a weak link until its
// destructor runs; ComObject gives it a count far from 0 when it is
// released, so that a reference taken and given back meanwhile never
// deletes it twice. The worklist is per thread, so objects of storages used on different
// threads never meet in it.
#pragma once

namespace zelxml {

using DeleteFunction = void (*)(void* object);

// Runs destroy(object) now when no deletion is running on this thread, and
// then every deletion queued meanwhile, until none is left; otherwise queues
// it. When the queue cannot grow (out of memory) the deletion runs at once,
// one level deeper on the stack.
void DestroyWithoutRecursion(void* object, DeleteFunction destroy) noexcept;

}  // namespace zelxml
