#pragma once

#include <QString>

#include <cstdint>
#include <string>

// Why a port could not connect, or why its line went away; the port box shows the text.
enum class TConnectFault : uint8_t {
  None,
  DeviceNotFound,     // Arg1: the path
  UsbDeviceNotFound,  // Arg1: "vid:pid", Arg2: the serial number or empty
  WrongUsbDevice,     // Arg1: the path, Arg2: the bound "vid:pid"
  PermissionDenied,   // Arg1: the path, Arg2: a group to join (it may read and write) or empty
  OwnerOnly,          // Arg1: the path, Arg2: the owner, the only one who may open it
  DeviceBusy,         // Arg1: the path
  NotASerialLine,     // Arg1: the path
  SettingsRefused,    // Arg1: the path
  LineLost,           // Arg1: the path
  AddressInUse,       // Arg1: "address:port"
  HostNotFound,       // Arg1: the host
  NotLocalAddress,    // Arg1: the address
  EmptyLocalPort,
  InvalidPortNumber,  // Arg1: the text given as a port
  NoAnswer,           // Arg1: the address, Arg2: the transfer's own error text

  // An HTTP(S) address and what it leads to.
  NoAddress,           // a URL port without its URL
  CertificateRefused,  // Arg1: the host, Arg2: the TLS layer's own words
  CaFileUnreadable,    // Arg1: the file, Arg2: the TLS layer's own words
  RedirectRefused,     // Arg1: the address, Arg2: where it redirects to
  TooManyRedirects,    // Arg1: the address, Arg2: the number of redirects followed

  PasswordNeedsReentry,
  BrokerRefused,  // Arg1: "host:port", Arg2: the broker's reason
  TlsFailed,      // Arg1: "host:port", Arg2: what the TLS layer reported
  // A topic the port's mode cannot use; Arg1: the topic (cut when long).
  TopicWildcard,  // a wildcard where a channel level is appended, or in a topic sent to
  TopicEmptyLevel,
  TopicTooLong,    // Arg2: the limit in bytes
  TopicInvalid,    // not UTF-8, or a wildcard out of place
  BadBrokerEntry,  // Arg1: the entry of the broker list
  BadUserName,     // not UTF-8, or longer than MQTT allows
  Other,           // Arg1: the system's error text
};

// Why, when a library reported it by a code the port knows (or by words it recognises): the
// text then says it in the language and keeps the library's own words, Arg2, in parentheses.
enum class TConnectReason : uint8_t {
  None,               // unknown: the library's words alone, in parentheses
  ConnectionLost,     // the far end ended the connection
  ConnectionRefused,  // nothing takes connections at that address and port
  HostUnreachable,
  TimedOut,
  ProtocolError,  // an answer that is not the protocol's
  OutOfMemory,
  TlsHandshake,          // the TLS handshake failed, for no reason given
  CertificateUntrusted,  // the far end's certificate is signed by no authority trusted here
  NotTls,                // the far end does not speak TLS
  CaFileUnreadable,      // Arg2: the CA file
  // A broker's refusal of the login, by its answer's code.
  RefusedProtocolVersion,
  RefusedIdentifier,
  RefusedUnavailable,
  RefusedBadLogin,
  RefusedNotAuthorised,
};

// What the user may check, told after the text as a short question or advice.
enum class TConnectHint : uint8_t {
  None,
  BrokerWantsTls,  // a plain connection was ended or answered with nonsense
  BrokerHasNoTls,  // a TLS connection met a port without TLS
  CheckCaFile,     // the CA file given did not sign the broker's certificate
  GiveCaFile,      // the system's authorities did not sign it
  BrokerRunning,   // nothing listens
  LoginNeeded,     // refused without a user name
  CheckLogin,      // refused with one
};

// A fault with what its text names. Plain data; the port keeps it under its status lock.
struct TConnectError {
  TConnectFault Fault = TConnectFault::None;
  std::string Arg1;
  std::string Arg2;
  TConnectReason Reason = TConnectReason::None;
  TConnectHint Hint = TConnectHint::None;

  bool Failed() const { return Fault != TConnectFault::None; }
  // German unless a translator is installed; main thread (the translators live there).
  QString Text() const;
};
