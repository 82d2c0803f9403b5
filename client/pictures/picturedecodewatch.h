#pragma once

#include <QSize>

// For test support alone (nothing in the program includes it): sees where
// and when the picture budget decodes.
namespace PictureBudget {

// `watcher` is told the declared size of every picture whose decode starts,
// on the thread that decodes it and as part of the decode: the processor
// time it takes counts against the decode's.
void watchDecodes(void (*watcher)(const QSize &declared));

// How often a decode's bound has read the thread's processor clock so far
// in the process.
int processorClockReads();
// How often the gate has walked a picture so far in the process.
int gateWalks();

} // namespace PictureBudget
