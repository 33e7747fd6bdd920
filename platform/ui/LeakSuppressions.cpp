// Compiled into every program that uses the user interface. The font configuration library keeps
// caches for the life of the process that the leak checker of sanitizer builds reports at exit;
// they are the library's own and not ours to free.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
