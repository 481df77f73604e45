// The model tests' storage double (tests/model/storage_double.h), built into
// this program too, so that the class file tests use the same one.
#include "tests/model/storage_double.cpp"
