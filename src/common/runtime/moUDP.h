#pragma once
#include <QString>

// Sends the text as one datagram, 7-bit ASCII (other characters become "?"), from a socket of its
// own. True when the datagram was handed to the network stack; failures are reported through
// GlobalDebugOutput as "[UDPSend] Error: %s" and answer false. Never raises.
bool moUDPSend(const QString& host, int port, const QString& text);
