#pragma once

#include <QString>
#include <QStringList>

// The secrets behind the service's access tokens. They live in a
// configuration file readable by root only (SystemPaths::serviceConfigFile()),
// never in the program text, and are never written to the log.
//
// Keys of the file (QSettings ini format, top level):
//   signingKey     the HMAC key, 21 ASCII characters
//   appIdList      accepted client identifiers, 24 lower-case hex digits each
//   appSecretList  the matching client secrets, index-aligned with appIdList,
//                  8 upper-case hex digits, ".", 32 lower-case hex digits
// Lists are comma-separated.
struct TokenConfig
{
    QString signingKey;
    QStringList appIdList;
    QStringList appSecretList;

    bool canIssue() const { return !signingKey.isEmpty() && !appIdList.isEmpty(); }

    // Reads the file. Entries of the wrong format are dropped with a warning
    // (that names the entry's position, not its value); a file that others
    // may write, or that is not owned by us, is refused as a whole.
    static TokenConfig load(const QString &path);

    static bool isValidAppId(const QString &id);
    static bool isValidSecret(const QString &secret);
};

// The process-wide configuration used by createToken(): loaded once at start
// (or set directly, e.g. by tests). Until then the file is read on first use.
const TokenConfig &tokenConfig();
void setTokenConfig(const TokenConfig &config);
void reloadTokenConfig();
