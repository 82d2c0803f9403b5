#pragma once

#include "client/server/networkbackend.h"

// Sends HttpClient's requests with QtNetwork: one network manager per
// sending thread, which keeps no cookies, and the bounds the request carries.
namespace HttpTransport {

void send(const HttpRequest &request);

} // namespace HttpTransport
