#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Access tokens of the service's bus interface: three standard Base64 parts
// (header JSON, claims JSON, HMAC signature of the first two) joined by ".".
// A token is valid while its signature matches under the signing key; the
// service keeps no list of issued tokens and never logs one.

// Fills the algorithm table; called once at start (idempotent).
void initTokenTables();
// Names of the algorithm table, by index: "HS256", "HS384", "HS512".
QString tokenAlgorithmName(int index);

struct JwtHeader
{
    int algorithm = 0;

    void setAlgorithm(int index) { algorithm = index; }
    QString toBase64() const;
    // Fails on bad JSON or an "alg" outside the table.
    static bool fromBase64(const QString &part, int &index);
};

struct JwtClaims
{
    quint64 jti = 0;
    QString sub;
    QString aud;
    QString iss;
    quint64 iat = 0;
    quint64 nbf = 0;
    quint64 exp = 0;
    QMap<QString, QString> extra;

    QString toBase64() const;
    bool fromBase64(const QString &part);
};

class JwtToken
{
public:
    JwtToken(const QString &key, int algorithm) : m_key(key), m_algorithm(algorithm) {}

    int algorithm() const { return m_algorithm; }
    QByteArray sign(const QByteArray &headerPart, const QByteArray &claimsPart) const;
    bool issue(const QString &appId, const QString &secret, QString &token) const;
    bool verify(const QString &token);

private:
    QString m_key;
    int m_algorithm;
};

// A token object with the configured signing key and HS256.
JwtToken createToken();
bool issueToken(const JwtToken &jwt, const QString &appId, const QString &secret, QString &token);
bool verifyToken(JwtToken &jwt, const QString &token);

// Hundredths of a second since boot, from /proc/uptime; 10000 when the file
// cannot be read, 0 when its first field is no number.
quint64 uptimeTicks();

// Equal length and equal bytes, in a time that does not depend on where the
// first difference lies.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);
