#pragma once
// Five ports in place of the project's: a serial line, three UDP sockets on 127.0.0.1 (the
// last without a local port, so it cannot open) and a URL request.
#include "uComPort.h"
#include "uMXPorts.h"
#include "uUDPPort.h"
#include "uURLPort.h"

inline void AddFivePorts(const char* serialLine, const char* url) {
  TMXPort::DestroyAll();
  AddComPort()->PortName = serialLine;
  for (const char* local : {"0", "0", ""}) {
    TUDPPort* u = AddUdpPort();
    u->LocalIp = "127.0.0.1";
    u->LocalPort = local;
    u->ClientIp = "127.0.0.1";
    u->ClientPort = "9";
  }
  TURLPort* u = AddUrlPort();
  u->Url = url;
  u->Timeout = 2000;
}
