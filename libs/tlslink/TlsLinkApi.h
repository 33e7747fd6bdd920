#pragma once
/* The eleven entry points of the TLS link module (libtlslink.so), with C linkage so that the module
 * can be replaced by any build that exports the same names. The console binds them at run time
 * (platform/TlsLink.h); nothing links against the module directly. A session is an opaque non-null
 * handle; a null handle means "no session" to every caller. */

#ifdef __cplusplus
extern "C" {
#endif

/* The reason buffer handed to the two session openers holds at least this many bytes. */
#define TLSLINK_REASON_SIZE 500

/* Prepares the library; non-zero when sessions can be made. Safe to call again. */
typedef int (*TlsInitLibFn)(void);
/* Releases what sslInitLib prepared; sessions still open stay usable until freed. */
typedef void (*TlsTermLibFn)(void);
/* Client side of the handshake on a connected blocking socket. Returns the session, or null after
 * writing a NUL-terminated reason (at most TLSLINK_REASON_SIZE bytes with the terminator). */
typedef void* (*TlsInitSessionFn)(int socket, char* reason);
/* Server side of the handshake with the site's server certificate; same contract as above. */
typedef void* (*TlsAcceptSessionFn)(int socket, char* reason);
/* Sends length bytes; returns the count accepted (length on success), or -1 on error. */
typedef int (*TlsSendFn)(void* session, const char* data, int length);
/* Stores up to capacity plaintext bytes without waiting for the network: every byte already
 * decrypted plus whatever the records waiting on the socket yield. Returns the count stored,
 * 0 when nothing is ready yet, -1 on error or when the peer closed the session. */
typedef int (*TlsRecvFn)(void* session, char* buffer, int capacity);
/* Decrypted bytes held inside the session and ready for sslRecv; 0 when none, -1 on error. */
typedef int (*TlsDataPendingFn)(void* session);
/* Ends the session (close notify) and frees it; the socket stays open for its owner to close. */
typedef void (*TlsFreeSessionFn)(void* session);
/* Non-zero when the site's server certificate and its key exist and belong together. */
typedef int (*TlsServerCertExistsFn)(void);
/* Non-zero when the site's server certificate exists and was issued by someone else (not
 * self-signed). */
typedef int (*TlsSignedCertExistsFn)(void);
/* Makes a new key and a self-signed server certificate for this host in the private-data
 * directory, replacing any earlier pair; non-zero on success. */
typedef int (*TlsGenerateCertificateFn)(void);

int sslInitLib(void);
void sslTermLib(void);
void* sslInitSession(int socket, char* reason);
void* sslAcceptSession(int socket, char* reason);
int sslSend(void* session, const char* data, int length);
int sslRecv(void* session, char* buffer, int capacity);
int sslDataPending(void* session);
void sslFreeSession(void* session);
int sslServerCertExists(void);
int sslSignedCertExists(void);
int sslGenerateCertificate(void);

#ifdef __cplusplus
}
#endif
