#pragma once

#include "client/server/networkbackend.h"

class QNetworkAccessManager;

// Sends HttpClient's requests with QtNetwork: one network manager per
// sending thread, which keeps no cookies, and the bounds the request carries.
namespace HttpTransport {

void send(const HttpRequest &request);

// The calling thread's manager: made by its first use, kept until the thread
// ends (the application's thread's until the application's other threads
// end), keeping no cookies. Not deleted by its users.
QNetworkAccessManager *threadManager();

} // namespace HttpTransport
