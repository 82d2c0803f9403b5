#pragma once

#include <QString>

// A failed task's cause in a few words for the user, from the engine's
// failure code and message: the package script's final report for its
// commands ("word;package;status;stage;detail;..."), a download's own text
// for a fetch. Empty when there was no failure.
namespace FailureReason {

QString words(int errorCode, const QString &message);

} // namespace FailureReason
