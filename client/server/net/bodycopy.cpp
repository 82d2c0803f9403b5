/*
 * Fills a preallocated array slice by slice, discarding it if told to stop midway.
 */
#include "client/server/net/bodycopy.h"

#include <cstring>

namespace BodyCopy {

QByteArray copied(const char *data, int size, const std::function<bool()> &stop)
{
    QByteArray body(qMax(size, 0), Qt::Uninitialized);
    for (int done = 0; done < size; done += kSliceBytes) {
        if (stop())
            return QByteArray();
        // The last slice may be shorter: 300000 bytes go as 131072, 131072 and 37856.
        std::memcpy(body.data() + done, data + done, size_t(qMin(kSliceBytes, size - done)));
    }
    return body;
}

} // namespace BodyCopy
