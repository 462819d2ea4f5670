#pragma once
// Network connections that carry a serial line's byte stream: our own module in the place of
// the connection library the port library was written against, over POSIX sockets and
// OpenSSL. Only kavlink's network ports use it.
//
// Connection texts:
//   tcp-<host>:<port>   connect to a host (an IPv4 address or a name)
//   tcp:<port>          listen on KvlSettings::listen_address; the first peer that calls is
//                       taken when the connection is first read or written, and when it
//                       leaves, the next one
//   <tls>-<host>:<port>[,<trusted certificates>[,<field>:<certificate name>]]
//                       TLS to a host, <tls> being ssl2, ssl3 or tls: the peer's certificate
//                       chain is verified against the PEM file <trusted certificates> (empty:
//                       the system's trust store). The certificate name is for the caller's
//                       certificate check (NetConOpen2).
// No call blocks longer than the time-outs of KvlSettings; reads never block.

struct NetCon;

// Called with a field of the peer's certificate ("subject": its subject as "CN=...,O=...");
// 0 refuses the peer.
using NetConCertCallback = int (*)(const char* field, const char* value, void* context);

struct NetConOptions {
  int version;  // 1
  NetConCertCallback certificate;
  void* context;  // passed to the callback
};

// Makes the module ready once per process; 0 when it cannot work.
int NetConInstall();
// A connection, or null when it cannot be made.
NetCon* NetConOpen(const char* text);
// A TLS connection whose peer the callback accepted; null otherwise. *error receives the
// reason of a failure (errno, or OpenSSL's error code), 0 on success. verify_chain 0 takes
// any certificate chain (the callback still decides).
NetCon* NetConOpen2(const char* text, unsigned long* error, const NetConOptions* options, int verify_chain);
void NetConClose(NetCon* connection);
// Non-zero when all n bytes were written; *written counts them.
int NetConWriteData(NetCon* connection, const void* bytes, int n, int* written);
// Non-zero on success, with *read 0 when nothing waits; 0 when the connection broke.
int NetConReadData(NetCon* connection, void* buffer, int n, int* read);
// 1 while a peer is connected, 0 while a listening connection waits for one, -1 for null.
// a and b are reserved (pass 0).
int NetConStatus(NetCon* connection, int a, int b);
