// Feeds arbitrary bytes to every reply parser of the store server client.
// The parsers must neither crash nor read outside the buffer they are given,
// whatever the server sends.
#include "client/server/replyparsers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    // No copy and no terminating zero: an over-read shows up under ASan.
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));

    using namespace ReplyParsers;
    shapeOf(body);
    softwareDetails(body);
    appPage(body);
    appList(body, ArchIds::Read, QStringLiteral("7"));
    appList(body, ArchIds::Skip);
    adverts(body);
    recommendations(body);
    hotApps(body);
    categories(body);
    groups(body, true);
    groups(body, false);
    comments(body);
    driverCategories(body);
    driverPage(body);
    drivers(body);
    topLevelCode(body);
    feedbackCode(body);
    committedCommentStar(body);
    likeCount(body);
    ReplyParsers::versionLog(body);
    decodeCommentContent(QString::fromUtf8(body));
    return 0;
}
