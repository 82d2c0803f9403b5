#pragma once

#include <QByteArray>

// The apt pinning file of the store repository,
// /etc/apt/preferences.d/100zuzuzozo, derived once from the system's own
// /etc/apt/preferences.d/99priority: the first "Pin:" line after the first
// line becomes "Pin: release o=varerevuva", every other byte is copied.
namespace AptPinning {

// The target's content made from the source's. Empty when the source has no
// "Pin:" line after its first line, or that line has no line feed.
QByteArray derive(const QByteArray &source);

// Writes the target when it does not exist yet and the source can be read.
// The content goes to a temporary file that is renamed into place, so a
// failed write never leaves a truncated or empty target behind. Returns
// whether a target was written.
bool writeIfMissing();

} // namespace AptPinning
