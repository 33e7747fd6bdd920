// A WAP link module that lacks one required entry point (RasGetModemName): the binding must treat
// it as missing. Every other required entry point is here and harmless.
#include "libs/waplink/WapLinkApi.h"

#define EXPORT __attribute__((visibility("default")))

extern "C" {
EXPORT int WSPRasDial(const char*, const char*, const char*, const char*, const char*) {
    return 0;
}
EXPORT int WSPRasHangUp(const char*) {
    return 0;
}
EXPORT int WSPConnect(const char*) {
    return 0;
}
EXPORT void WSPDisconnect(int) {}
EXPORT int WSPRequest(int, const char*, char*, int) {
    return 0;
}
EXPORT unsigned long ModemAllocate(const char*, unsigned, unsigned*) {
    return 1;
}
EXPORT int ModemRequested(unsigned long) {
    return 0;
}
EXPORT void ModemRelease(unsigned long) {}
EXPORT int RasLoadListOrComboBox(void*, int, WapLinkAddStringFn) {
    return 0;
}
EXPORT int RasGetUserAndPassword(const char*, char*, char*, int) {
    return 0;
}
}
