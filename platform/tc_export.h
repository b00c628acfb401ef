#pragma once
// Symbols of the shared platform and template libraries that other libraries of the program use.
#define TC_API __attribute__((visibility("default")))
