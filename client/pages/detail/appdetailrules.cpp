#include "client/pages/detail/appdetailrules.h"

#include <QUrl>

namespace {
const int kColumnWidth = 380;
const int kNarrowSpacing = 20;
}

bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

int screenshotColumns(int pageWidth)
{
    return qMax(1, pageWidth / kColumnWidth);
}

int screenshotSpacing(int rowWidth, int columns, int shown)
{
    // Fewer pictures than columns, or a single column: pictures sit at the
    // left with a fixed gap. A full row spreads them over its width; a row
    // a little too narrow for them (a scroll bar takes its share of the
    // page) keeps the fixed gap and its pictures narrow down.
    if (shown < columns || columns <= 1 || rowWidth < kColumnWidth * columns)
        return kNarrowSpacing;
    return (rowWidth - kColumnWidth * columns) / (columns - 1);
}
