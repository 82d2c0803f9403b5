#pragma once

// Work the window does not wait for (gathering system facts, reading the
// store version) runs at a lower priority on a thread of its own, so that
// on a busy machine the window's thread gets the processor first; the
// programs such a thread starts inherit the lower priority.
namespace ThreadPriority {

const int kBackgroundNice = 10;

// Raises the calling thread's nice value to `nice` (never lowers it).
void lowerThisThread(int nice = kBackgroundNice);

} // namespace ThreadPriority
