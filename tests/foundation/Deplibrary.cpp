// Exports one unmangled function, DepEntry, for a lookup by name.
extern "C" __attribute__((visibility("default"))) int DepEntry() { return 7; }
