// Compiled into every program that uses the user interface. The font configuration library keeps
// caches for the life of the process that the leak checker of sanitizer builds reports at exit, and
// on an X server the D-Bus library (reached by Qt's platform integration) keeps a buffer of its own
// connection; they are the libraries' own and not ours to free.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
