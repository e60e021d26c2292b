extern "C" int DepEntry();
extern "C" __attribute__((visibility("default"))) int TopEntry() { return DepEntry() + 1; }
