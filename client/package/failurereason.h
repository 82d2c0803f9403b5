#pragma once

#include <QString>

// A failed task's cause in a few words for the user, from the engine's
// failure code and message: the package script's final report for its
// commands ("word;package;status;stage;detail;..."), a download's own text
// for a fetch. Empty when there was no failure.
namespace FailureReason {

QString words(int errorCode, const QString &message);

// The words of a code that says enough by itself for the user to act on (a
// refused authorization, a package script that ended, a package left
// broken), which the task row shows in place of the number; empty for any
// other code. words() gives these same words for these codes, whatever the
// message, except that for a package left broken it goes on to say what
// 重试 does and why the command failed.
QString codeOnlyWords(int errorCode);

} // namespace FailureReason
