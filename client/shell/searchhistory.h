#pragma once

#include <QString>
#include <QStringList>

// The last three search keywords, newest first, in an ini file under
// "cache/histroy1" .. "cache/histroy3" (the key names are spelled so).
namespace SearchHistory {

// The three stored keywords, empty strings for missing keys or file.
QStringList read(const QString &file);

// Puts `keyword` first. Without a file only "cache/histroy1" is written; a
// keyword equal to the newest entry writes nothing; one equal to an older
// entry moves it to the front; any other drops the oldest. Comparison is
// exact and case-sensitive. Callers pass non-empty keywords only.
void save(const QString &file, const QString &keyword);

} // namespace SearchHistory
