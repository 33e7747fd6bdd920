#pragma once
/* The fifteen entry points of the WAP link module (libwaplink.so), with C linkage so that any build
 * exporting the same names can stand in for ours. The console binds them at run time
 * (platform/WapLink.h); nothing links against the module directly.
 *
 * Texts are NUL-terminated. A data connection is either "Modem: " followed by a modem's name (the
 * modem's own packet-data connection) or the name of another data connection the system knows. */

#ifdef __cplusplus
extern "C" {
#endif

/* The prefix of a modem's own data connection. */
#define WAPLINK_MODEM_PREFIX "Modem: "

/* WSPRasDial's results besides the dial errors (600 to 799, see WSPRasGetErrorString). */
#define WAPLINK_REACHED 0
#define WAPLINK_GATEWAY_UNREACHABLE 1
#define WAPLINK_INTERNAL_FAILURE 2

/* ModemAllocate's out value: how the modem came to the caller. */
#define WAPLINK_MODEM_FREE 1        /* no service held the modem */
#define WAPLINK_MODEM_HANDED_OVER 2 /* the SMS service closed its port for the caller */
#define WAPLINK_MODEM_REFUSED 3     /* the service declined to hand over (result 0) */
#define WAPLINK_MODEM_NO_ANSWER 4   /* the service did not hand over within the wait (result 0) */

/* Called once per data connection by RasLoadListOrComboBox: the list's add-string operation. */
typedef void (*WapLinkAddStringFn)(void* owner, int control, const char* text);

/* Dials the data connection and reaches the WAP gateway (MMS proxy, "host" or "host:port", an
 * optional leading "http://") with one HTTP request. Returns 0 when the gateway answered, 1 when
 * the connection came up but the gateway did not answer, 600 to 799 for a dial error. Only a
 * result of 0 leaves the connection up (end it with WSPRasHangUp); every other result has
 * already ended it. */
typedef int (*WSPRasDialFn)(const char* connection, const char* apn, const char* login, const char* password,
                            const char* gateway);
/* Ends the connection WSPRasDial left up; 0 when it was ended, non-zero when none was up. */
typedef int (*WSPRasHangUpFn)(const char* connection);
/* Opens a TCP session to the WAP gateway over the connection that is up; a session number above 0,
 * or 0 when the gateway cannot be reached. */
typedef int (*WSPConnectFn)(const char* gateway);
/* Closes a session of WSPConnect. */
typedef void (*WSPDisconnectFn)(int session);
/* Sends one HTTP GET for url through the gateway of the session and stores the answer's status
 * line in reply (at most capacity bytes with the terminator). Returns the HTTP status, or 0 when
 * no HTTP answer came. */
typedef int (*WSPRequestFn)(int session, const char* url, char* reply, int capacity);
/* Takes the modem over from the SMS service, waiting at most waitMs milliseconds for it to close
 * its port. Returns a non-zero handle, or 0 when the modem stays with the service; *state (when
 * given) receives one of the WAPLINK_MODEM_ values. */
typedef unsigned long (*ModemAllocateFn)(const char* modem, unsigned waitMs, unsigned* state);
/* Non-zero when the service has taken the modem back (or asked for it) while the handle is held. */
typedef int (*ModemRequestedFn)(unsigned long handle);
/* Gives the modem back to the service; the handle is invalid afterwards. */
typedef void (*ModemReleaseFn)(unsigned long handle);
/* Adds every data connection to the list through addString; returns how many were added. */
typedef int (*RasLoadListOrComboBoxFn)(void* owner, int control, WapLinkAddStringFn addString);
/* The login name and password the gateway's settings keep for a data connection; non-zero when
 * the connection is known. Each buffer holds capacity bytes. */
typedef int (*RasGetUserAndPasswordFn)(const char* connection, char* login, char* password, int capacity);
/* The modem a data connection dials with; non-zero when it has one. */
typedef int (*RasGetModemNameFn)(const char* connection, char* modem, int capacity);
/* The modem's packet-data context for the APN. Mode 0: the context that already holds the APN.
 * Mode 1: the context a dial with this APN uses (that one, else the first free context). 0 when
 * there is none or the modem cannot be asked. */
typedef unsigned short (*ModemGetCIDForAPNFn)(const char* modem, const char* apn, int mode);
/* Makes the modem's init string in the gateway's settings define the APN's context; non-zero when
 * the settings changed (the gateway picks them up when it next starts). */
typedef int (*ModemDriverUpdateInitStringsFn)(const char* modem, const char* apn);
/* Writes the text of a dial error (at most capacity bytes with the terminator); non-zero when the
 * code is known. */
typedef int (*WSPRasGetErrorStringFn)(unsigned code, char* text, unsigned capacity);
/* Restarts the modem; non-zero when it accepted the reset. */
typedef int (*ModemResetFn)(const char* modem);

int WSPRasDial(const char* connection, const char* apn, const char* login, const char* password,
               const char* gateway);
int WSPRasHangUp(const char* connection);
int WSPConnect(const char* gateway);
void WSPDisconnect(int session);
int WSPRequest(int session, const char* url, char* reply, int capacity);
unsigned long ModemAllocate(const char* modem, unsigned waitMs, unsigned* state);
int ModemRequested(unsigned long handle);
void ModemRelease(unsigned long handle);
int RasLoadListOrComboBox(void* owner, int control, WapLinkAddStringFn addString);
int RasGetUserAndPassword(const char* connection, char* login, char* password, int capacity);
int RasGetModemName(const char* connection, char* modem, int capacity);
unsigned short ModemGetCIDForAPN(const char* modem, const char* apn, int mode);
int ModemDriverUpdateInitStrings(const char* modem, const char* apn);
int WSPRasGetErrorString(unsigned code, char* text, unsigned capacity);
int ModemReset(const char* modem);

#ifdef __cplusplus
}
#endif
