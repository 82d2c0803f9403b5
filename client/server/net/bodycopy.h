#pragma once

#include <QByteArray>

#include <functional>

// A received body copied into memory of its own, a slice at a time: a copy
// of megabytes into fresh memory takes a while on a busy machine, and one
// that is no longer wanted gives up between two slices.
namespace BodyCopy {

const int kSliceBytes = 128 * 1024;

// The `size` bytes at `data`; a null array once `stop` has said true, which
// it is asked before each slice.
QByteArray copied(const char *data, int size, const std::function<bool()> &stop);

} // namespace BodyCopy
