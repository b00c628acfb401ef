// A library that loads but exports none of the entries the programs look for.
extern "C" __attribute__((visibility("default"))) int tc_test_something_else() { return 1; }
