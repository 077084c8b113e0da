// Fontconfig keeps its configuration for the life of the process and never
// frees it; that is not ours to report when LeakSanitizer checks at exit.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
