#pragma once

#include <QString>

class SingleApplication;

// A start that finds the store already running ends there (exit code 1).
// When the running store came to the front, that is answer enough; when it
// did not (it belongs to another user, whose instance this user's start
// cannot reach, or it does not answer), the user is told in the program's
// message box that the store is open.

// The box's message for a lock held by the user `holderUid` (-1: not known).
QString alreadyOpenText(qint64 holderUid);

// Shows the box for a lock held by `holderUid`; returns once it is answered
// or closed.
void showAlreadyOpen(qint64 holderUid);

// Shows the box unless the running store came to the front.
void tellAlreadyOpen(const SingleApplication &app);
