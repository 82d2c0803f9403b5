#pragma once

#include "client/server/networkbackend.h"

// Sends HttpClient's requests with QtNetwork: one network manager per
// request, deleted with its reply, and the bounds the request carries.
namespace HttpTransport {

void send(const HttpRequest &request);

} // namespace HttpTransport
