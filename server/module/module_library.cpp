// The shared module libzelmsxml.so is the whole of zel_module; this file only
// gives the library target a source of its own.
