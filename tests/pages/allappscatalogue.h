#pragma once

#include <QByteArray>
#include <QString>

// Catalogue files for the sample store server (--catalogue) with more
// categories and apps than the shipped one: categories 9 to `categories`
// are added ("类别9", ...); each of the first `filledNew` added categories
// takes over one app of the shipped "教育学习" and "系统工具" categories,
// the rest stay empty. `extraApps` copies of shipped apps (ids from 5000,
// packages "zz-extra-<n>") join the shipped categories in turn.
namespace AllAppsCatalogue {

// Writes the catalogue to `path`; false when the shipped one cannot be read.
bool write(const QString &path, int categories, int filledNew, int extraApps = 0);

// The number of apps on the shelf in the catalogue at `path`.
int appsOnShelf(const QString &path);

// The server's reply to the category list with categories 1 to n ("类别1",
// ...), for the server's fault knob on kCategoryPath.
QByteArray categoryReply(int n);
extern const char *const kCategoryPath;

// The id of the first added category that holds no app.
QString firstEmptyCategory(int filledNew);

} // namespace AllAppsCatalogue
